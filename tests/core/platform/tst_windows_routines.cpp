/*
 * Exercises the Linux behaviour of the platform routines: the running-instance lock, process
 * checks, desktop registration, the device id and the hard exit. initTestCase points the XDG
 * folders into one temporary home, which the tests then share, so files written by one are still
 * there for the next. Checks that would change or end this process run in a forked child, which
 * reports through its exit status. Order matters: the lock must be untouched when its test starts,
 * and the packaged check must come before the tests that register the scheme.
 */
#include "core/platform/windows_routines.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Runs fn in a forked child and returns its exit status (or -1 if it did not exit).
template<typename Fn>
int inChild(Fn fn)
{
    // The child starts as a copy of this process, and what it changes in its environment or memory
    // is lost when it ends. `fn` is expected to leave by itself; 99 shows that it returned
    // instead.
    const pid_t pid = ::fork();
    if (pid == 0) {
        fn();
        ::_exit(99);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int openFdCount()
{
    // Listing the folder opens a descriptor too, so the number is useful only when compared with
    // another call's.
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size());
}

// Reverses the desktop-entry quoting: the string escapes first, then the quoted argument.
QStringList parseExec(const QString &exec)
{
    // The two layers are undone in the reverse of the order they were applied. Two backslashes and
    // a quote become one backslash and a quote here, and the second pass turns that into a plain
    // quote.
    QString unescaped;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        if (exec[i] == QLatin1Char('\\') && i + 1 < exec.size()) {
            const QChar n = exec[++i];
            unescaped += n == QLatin1Char('n') ? QChar('\n') : n == QLatin1Char('t') ? QChar('\t') : n;
        } else {
            unescaped += exec[i];
        }
    }
    QStringList args;
    QString current;
    // `any` remembers that quotes were seen, so an empty quoted argument still counts as one.
    bool inQuotes = false, any = false;
    for (qsizetype i = 0; i < unescaped.size(); ++i) {
        const QChar c = unescaped[i];
        if (inQuotes) {
            if (c == QLatin1Char('\\') && i + 1 < unescaped.size())
                current += unescaped[++i];
            else if (c == QLatin1Char('"'))
                inQuotes = false;
            else
                current += c;
        } else if (c == QLatin1Char('"')) {
            inQuotes = any = true;
        } else if (c == QLatin1Char(' ')) {
            // Repeated spaces add nothing, because the argument is empty and unquoted between
            // them.
            if (any || !current.isEmpty())
                args << current;
            current.clear();
            any = false;
        } else {
            current += c;
        }
    }
    if (any || !current.isEmpty())
        args << current;
    // Percent signs are folded last and only when doubled, so a lone field code such as %u comes
    // through unchanged.
    for (QString &a : args)
        a.replace(QLatin1String("%%"), QLatin1String("%"));
    return args;
}

} // namespace

class TestWindowsRoutines : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        qputenv("XDG_RUNTIME_DIR", m_home.filePath(QStringLiteral("run")).toLocal8Bit());
        QDir().mkpath(m_home.filePath(QStringLiteral("run")));
        // A runtime folder is meant to be accessible to its owner alone.
        QFile::setPermissions(m_home.filePath(QStringLiteral("run")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("XDG_DATA_HOME", m_home.filePath(QStringLiteral("data")).toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", m_home.filePath(QStringLiteral("config")).toLocal8Bit());
        // A packaging marker inherited from the caller's environment would change the outcome;
        // packagedWritesNothing shows this for FLATPAK_ID.
        qunsetenv("FLATPAK_ID");
        qunsetenv("SNAP");
    }

    void appMutexIsHeldOnceAndBlocksAnExclusiveLock()
    {
        QVERIFY(!isWindowsAppMutexHeld());
        acquireWindowsAppMutex();
        QVERIFY(isWindowsAppMutexHeld());
        const QString path = windowsAppMutexLockPath();
        QVERIFY(path.startsWith(m_home.path()));
        QVERIFY(QFile::exists(path));

        // A repeated acquire must keep the lock it has and not open the file again, which would
        // show as one more descriptor.
        const int fds = openFdCount();
        acquireWindowsAppMutex();
        QCOMPARE(openFdCount(), fds);

        // Another process cannot take the lock for itself while we hold it.
        const QByteArray p = QFile::encodeName(path);
        const int exclusive = inChild([&] {
            // The file is opened afresh because flock belongs to the open file: a descriptor
            // inherited through fork would share the parent's lock and meet no conflict. Exit 0
            // means the lock was refused.
            const int fd = ::open(p.constData(), O_RDWR);
            ::_exit(fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0 ? 0 : 1);
        });
        QCOMPARE(exclusive, 0);
        // A second instance's shared lock is fine: the mark only says "running".
        const int shared = inChild([&] {
            const int fd = ::open(p.constData(), O_RDWR);
            ::_exit(fd >= 0 && ::flock(fd, LOCK_SH | LOCK_NB) == 0 ? 0 : 1);
        });
        QCOMPARE(shared, 0);
    }

    void processAlive()
    {
        QProcess sleeper;
        sleeper.start(QStringLiteral("sleep"), {QStringLiteral("30")});
        QVERIFY(sleeper.waitForStarted());
        const auto pid = quint32(sleeper.processId());
        QVERIFY(isProcessAlive(pid));
        QVERIFY(isProcessAlive(quint32(::getpid())));
        sleeper.kill();
        // This also reaps the process, so its pid no longer exists at the next check.
        QVERIFY(sleeper.waitForFinished());
        QVERIFY(!isProcessAlive(pid));

        // Exited but not reaped yet.
        const pid_t zombie = ::fork();
        if (zombie == 0)
            ::_exit(0);
        siginfo_t info{};
        // WNOWAIT waits for the exit but leaves the zombie in place, so the following check meets
        // a pid that still exists but runs nothing. The waitpid after it removes the entry.
        QCOMPARE(::waitid(P_PID, id_t(zombie), &info, WEXITED | WNOWAIT), 0);
        QVERIFY(!isProcessAlive(quint32(zombie)));
        ::waitpid(zombie, nullptr, 0);
        QVERIFY(!isProcessAlive(quint32(zombie)));

        // These values are special to kill: 0 means the caller's own group, and 4294967295 turns
        // into -1 as a signed pid, meaning every process it may signal. INT_MAX is a proper
        // positive pid, but above what Linux hands out.
        QVERIFY(!isProcessAlive(0));
        QVERIFY(!isProcessAlive(4294967295u));
        QVERIFY(!isProcessAlive(quint32(INT_MAX)));
    }

    void execLineRoundTrips_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("plain") << QStringLiteral("/usr/bin/palvo");
        QTest::newRow("spaces") << QStringLiteral("/home/me/My Apps/Palvo Player/palvo");
        // Holds characters that need care in one layer or another: quotes, a dollar sign,
        // backticks, a backslash and a percent sign.
        QTest::newRow("specials") << QStringLiteral("/opt/a \"b\" $HOME `x` back\\slash 100%/palvo");
    }

    void execLineRoundTrips()
    {
        QFETCH(QString, path);
        const QString exec = palvoDesktopExecLine(path);
        QVERIFY(exec.startsWith(QLatin1Char('"')));
        QVERIFY(exec.endsWith(QLatin1String("\" %u")));
        QCOMPARE(parseExec(exec), (QStringList{path, QStringLiteral("%u")}));
    }

    // Before any call in this process caches the packaged flag: forked children inherit it.
    void packagedWritesNothing()
    {
        QTemporaryDir other;
        const QByteArray data = other.filePath(QStringLiteral("data")).toLocal8Bit();
        const QByteArray config = other.filePath(QStringLiteral("config")).toLocal8Bit();
        const int code = inChild([&] {
            ::setenv("FLATPAK_ID", "org.example.Palvo", 1);
            ::setenv("XDG_DATA_HOME", data.constData(), 1);
            ::setenv("XDG_CONFIG_HOME", config.constData(), 1);
            ensurePalvoUrlProtocol();
            ::_exit(isMsixPackaged() ? 0 : 1);
        });
        QCOMPARE(code, 0);
        QVERIFY(QDir(other.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
        // The child set the variables in its own copy of the environment, so this process still
        // counts as unpackaged.
        QVERIFY(!isMsixPackaged());
    }

    void registersSchemeHandler()
    {
        // The file starts with an old handler for the scheme, an unrelated default and a second
        // section, so that replacing the first can be told from damaging the others.
        const QString mimeapps = m_home.filePath(QStringLiteral("config/mimeapps.list"));
        QDir().mkpath(QFileInfo(mimeapps).absolutePath());
        {
            QFile f(mimeapps);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("[Default Applications]\ntext/html=browser.desktop\nx-scheme-handler/palvo=old.desktop\n"
                    "\n[Added Associations]\nimage/png=viewer.desktop;\n");
        }
        ensurePalvoUrlProtocol();

        QFile desktop(m_home.filePath(QStringLiteral("data/applications/palvo.desktop")));
        QVERIFY(desktop.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(desktop.readAll());
        QVERIFY(text.contains(QLatin1String("\nMimeType=x-scheme-handler/palvo;\n")));
        QVERIFY(text.contains(QLatin1String("\nExec=") + palvoDesktopExecLine(QCoreApplication::applicationFilePath())
                              + QLatin1Char('\n')));

        QFile list(mimeapps);
        QVERIFY(list.open(QIODevice::ReadOnly));
        const QString lines = QString::fromUtf8(list.readAll());
        // Exactly one entry means the old handler was replaced, not joined by a second line.
        QCOMPARE(lines.count(QLatin1String("x-scheme-handler/palvo=")), 1);
        QVERIFY(lines.contains(QLatin1String("x-scheme-handler/palvo=palvo.desktop\n")));
        QVERIFY(lines.contains(QLatin1String("text/html=browser.desktop")));
        QVERIFY(lines.contains(QLatin1String("[Added Associations]\nimage/png=viewer.desktop;")));
    }

    // The program writes under an owner-only mask; the desktop's shared files it adds
    // still get the mode such files have, and one the user had keeps its own.
    void sharedDesktopFilesKeepTheirUsualMode()
    {
        const QString mimeapps = m_home.filePath(QStringLiteral("config/mimeapps.list"));
        const QString entry = m_home.filePath(QStringLiteral("data/applications/palvo.desktop"));
        // Earlier tests may have left both files; they must be created anew here for the mask to
        // matter.
        QFile::remove(mimeapps);
        QFile::remove(entry);
        // Under this mask a file created with 0666 would end up as 0600, not the expected 0644.
        const mode_t before = ::umask(077);
        // A failed check returns from the function early, so the guard is what restores the mask
        // for later tests.
        const auto restore = qScopeGuard([before] { ::umask(before); });
        // Qt reports the owner's rights a second time as the current user's, so both sets are
        // needed for an exact match with 0644.
        const QFile::Permissions usual = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser
                                         | QFile::ReadGroup | QFile::ReadOther;
        ensurePalvoUrlProtocol();
        QCOMPARE(QFileInfo(entry).permissions(), usual);
        QCOMPARE(QFileInfo(mimeapps).permissions(), usual);

        // 0640 differs from both the usual 0644 and the masked 0600, so a reset to either would
        // show.
        const QFile::Permissions own = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser
                                       | QFile::ReadGroup;
        QVERIFY(QFile::setPermissions(mimeapps, own));
        ensurePalvoUrlProtocol();
        QCOMPARE(QFileInfo(mimeapps).permissions(), own);
    }

    void stableDeviceId()
    {
        int reads = 0;
        std::optional<QString> machineId;
        // The source captures the locals by reference, so assigning machineId changes what the
        // next read returns, and `reads` tells a fresh read from a kept answer.
        StableDeviceId::setSourceForTesting([&] {
            ++reads;
            return machineId;
        });
        QCOMPARE(StableDeviceId::get(), std::nullopt);
        // A present but empty id must count as no id, just like a missing one.
        machineId = QString();
        QCOMPARE(StableDeviceId::get(), std::nullopt);
        QCOMPARE(reads, 2); // nothing kept: each call tries again

        machineId = QStringLiteral("0123456789abcdef0123456789abcdef");
        QCOMPARE(StableDeviceId::get(), QStringLiteral("8271287f4921e50c86ec5d1a4c864ba7"));
        // The first good answer is kept: the changed source has no effect, and the count stays at
        // 3.
        machineId = QStringLiteral("something else");
        QCOMPARE(StableDeviceId::get(), QStringLiteral("8271287f4921e50c86ec5d1a4c864ba7"));
        QCOMPARE(reads, 3);

        // The real machine id gives 32 lower-case hex characters.
        StableDeviceId::setSourceForTesting({});
        if (QFile::exists(QStringLiteral("/etc/machine-id"))) {
            const auto id = StableDeviceId::get();
            QVERIFY(id);
            QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(*id).hasMatch());
        }
    }

    void hardExitSkipsCleanup()
    {
        const QByteArray marker = m_home.filePath(QStringLiteral("atexit-ran")).toLocal8Bit();
        const QByteArray buffered = m_home.filePath(QStringLiteral("buffered")).toLocal8Bit();
        // atexit takes a plain function without captures, so the path has to reach the handler
        // through a static.
        static QByteArray s_marker;
        s_marker = marker;
        const int code = inChild([&] {
            std::atexit([] {
                if (FILE *f = std::fopen(s_marker.constData(), "w"))
                    std::fclose(f);
            });
            FILE *f = std::fopen(buffered.constData(), "w");
            std::fputs("unflushed", f); // stays in the stdio buffer
            hardExit();
        });
        // 0 comes from hardExit itself; had it returned, inChild would have given 99.
        QCOMPARE(code, 0);
        QVERIFY(!QFile::exists(QString::fromLocal8Bit(marker)));
        // An ordinary exit would have flushed the buffer and left the nine bytes of text in the
        // file.
        QCOMPARE(QFileInfo(QString::fromLocal8Bit(buffered)).size(), 0);
    }

private:
    // Lives as long as the test object, and its folder is removed with it.
    QTemporaryDir m_home;
};

QTEST_GUILESS_MAIN(TestWindowsRoutines)
#include "tst_windows_routines.moc"
