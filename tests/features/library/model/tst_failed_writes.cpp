#include "../library_test_support.h"

#include "../../../support/tiny_disk.h"

#include "core/i18n/write_failures.h"
#include "features/library/model/media_copy.h"
#include "l10n/app_localizations.h"

#include <QProcess>

#include <csignal>

namespace {

QStringList mediaFiles(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

void write(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// The child's part of the kill test: an add run over the given files, in a
// process of its own that the test kills at some moment of it.
int runAddUntilKilled(const QString &root, const QStringList &paths)
{
    LibraryFixture l({}, root);
    l.repo->addLocalFiles(1, paths);
    std::fputs("ready\n", stdout);
    std::fflush(stdout);
    return QCoreApplication::exec();
}

constexpr char kChildRoot[] = "PALVO_TEST_ADD_CHILD_ROOT";

} // namespace

// Writes that fail on a real file system: what is stored stays as it was, no
// file is left in the media folder that no row names, and the family reads a
// text of the catalogue, never SQLite's words or a path.
class TestFailedWrites : public QObject
{
    Q_OBJECT

    static QString stored(LibraryFixture &l)
    {
        return l.text("SELECT id, title, file_path FROM videos ORDER BY id") + '|'
               + l.text("SELECT id, name, sort_order FROM playlists ORDER BY id") + '|'
               + l.text("SELECT playlist_id, video_id, sort_order FROM playlist_videos ORDER BY 1, 2") + '|'
               + l.text("SELECT video_id FROM video_states ORDER BY 1");
    }

private Q_SLOTS:
    void aFullDiskKeepsWhatIsStored_data()
    {
        QTest::addColumn<QString>("write");
        for (const char *write : {"add", "rename", "create playlist", "rename playlist", "reorder", "remove",
                                  "delete playlist"})
            QTest::newRow(write) << QString::fromLatin1(write);
    }
    void aFullDiskKeepsWhatIsStored()
    {
        QFETCH(QString, write);
        TinyDisk disk;
        if (!disk.mounted())
            QSKIP("mounting a small tmpfs needs root");
        LibraryFixture l({}, disk.path());
        DB_OK(await(l.repo->addLocalFiles(1, {l.source("first.mp4", "first")})));
        QTRY_COMPARE(l.text("SELECT COUNT(*) FROM videos WHERE thumbnail_path IS NOT NULL"), QStringLiteral("1"));
        QVERIFY(l.sql("INSERT INTO playlists (id, profile_id, name, color, sort_order) VALUES (2, 1, 'a', 1, 0), (3, 1, 'b', 1, 1);"
                      "INSERT INTO playlist_videos (playlist_id, video_id, sort_order) VALUES (2, 1, 0);"));
        const QString before = stored(l);
        const QStringList filesBefore = mediaFiles(l.repo->mediaFolder());
        QVERIFY(disk.fill());

        const QByteArray big(3 << 20, 'b'); // larger than the whole disk
        std::optional<DbError> failure;
        const auto keep = [&failure](const auto &result) {
            if (!result.ok())
                failure = result.error();
        };
        if (write == "add")
            keep(await(l.repo->addLocalFiles(2, {l.source("big.mp4", big)})));
        else if (write == "rename")
            keep(await(l.repo->renameVideo(1, "a much longer title than the one stored before")));
        else if (write == "create playlist")
            keep(await(l.repo->createPlaylist(1, "new", 1)));
        else if (write == "rename playlist")
            keep(await(l.repo->renamePlaylist(2, "renamed")));
        else if (write == "reorder")
            keep(await(l.repo->reorderPlaylists(1, 0, 2)));
        else if (write == "remove")
            keep(await(l.repo->removeVideoFromPlaylist(2, 1)));
        else if (write == "delete playlist")
            keep(await(l.repo->deletePlaylist(2)));
        QVERIFY2(failure.has_value(), "the write went through on a full disk");
        QVERIFY2(writeFaultOf(*failure) == WriteFault::noSpace, qPrintable(failure->message));

        QVERIFY(disk.free()); // read back as the next start would
        QCOMPARE(stored(l), before);
        QCOMPARE(mediaFiles(l.repo->mediaFolder()), filesBefore);
        AppLocalizationsEn en;
        AppLocalizationsFr fr;
        QCOMPARE(writeFailureMessage(en, *failure),
                 QStringLiteral("There is no room left on this device, so it wasn't saved. Free up some space and try again."));
        QCOMPARE(writeFailureMessage(fr, *failure),
                 QStringLiteral("Il n'y a plus de place sur cet appareil, rien n'a donc été enregistré. Libérez de l'espace et réessayez."));
    }

    // The family reads one of three texts, none of them carrying the detail.
    void theTextSaysWhatTheFamilyCanDo_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("english");
        const QString full = QStringLiteral("There is no room left on this device, so it wasn't saved. Free up some space and try again.");
        const QString denied = QStringLiteral("Palvo isn't allowed to write its data on this device, so it wasn't saved.");
        const QString again = QStringLiteral("It couldn't be saved. Please try again.");
        QTest::newRow("full") << 13 << full;
        QTest::newRow("read-only file (extended code)") << (8 | (1 << 8)) << denied;
        QTest::newRow("no permission") << 3 << denied;
        QTest::newRow("i/o error") << 10 << again;
        QTest::newRow("constraint") << 19 << again;
        QTest::newRow("our own refusal") << -1 << again;
    }
    void theTextSaysWhatTheFamilyCanDo()
    {
        QFETCH(int, code);
        QFETCH(QString, english);
        AppLocalizationsEn en;
        const DbError error{code, QStringLiteral("disk I/O error (INSERT INTO videos ... /home/x/media/clip.mp4)")};
        QCOMPARE(reportWriteFailure(en, "Test", QStringLiteral("add"), error), english);
    }

    // A start after a kill: a copy whose row was committed takes its name, any
    // other staged copy goes; the media files themselves are left alone.
    void theStartSweepsUnfinishedCopies()
    {
        LibraryFixture l;
        DB_OK(await(l.f.db->customSelect(QStringLiteral("SELECT 1")))); // this start's own sweep is done
        const QString media = l.repo->mediaFolder();
        const QDir dir(media);
        write(dir.filePath(".committed.mp4.adding"), "committed");
        write(dir.filePath(".orphan.mp4.adding"), "orphan");
        write(dir.filePath(".taken.mp4.adding"), "late");
        write(dir.filePath("taken.mp4"), "someone else's");
        write(dir.filePath("plain.mp4"), "plain");
        write(dir.filePath(".x.mp4.part"), "a download's");
        QVERIFY(l.sql(QStringLiteral("INSERT INTO videos (id, title, kind, file_path) VALUES "
                                     "(1, 'c', 'local', '%1'), (2, 't', 'local', '%2');")
                          .arg(dir.filePath("committed.mp4"), dir.filePath("taken.mp4"))));
        l.start();
        DB_OK(await(l.f.db->customSelect(QStringLiteral("SELECT 1")))); // after the sweep in the worker's queue
        QCOMPARE(mediaFiles(media), (QStringList{".x.mp4.part", "committed.mp4", "plain.mp4", "taken.mp4"}));
        QFile committed(dir.filePath("committed.mp4"));
        QVERIFY(committed.open(QIODevice::ReadOnly));
        QCOMPARE(committed.readAll(), QByteArray("committed"));
        QFile taken(dir.filePath("taken.mp4"));
        QVERIFY(taken.open(QIODevice::ReadOnly));
        QCOMPARE(taken.readAll(), QByteArray("someone else's"));
    }

    // The media folder is shared by the device's accounts: a start sweeps only
    // its own account's staged copies, never one another account left there
    // (killed before its rename), which waits for that account's next start.
    void aStartSweepsOnlyItsOwnAccountsCopies_data()
    {
        QTest::addColumn<QString>("stager");
        QTest::addColumn<QString>("sweeper");
        QTest::newRow("another account's") << "account-a" << "account-b";
        QTest::newRow("the signed-out device's, on an account") << "" << "account-b";
        QTest::newRow("an account's, signed out") << "account-a" << "";
    }
    void aStartSweepsOnlyItsOwnAccountsCopies()
    {
        QFETCH(QString, stager);
        QFETCH(QString, sweeper);
        LibraryFixture l;
        l.owner = stager;
        l.start();
        DB_OK(await(l.f.db->customSelect(QStringLiteral("SELECT 1")))); // this start's own sweep is done
        const Result<StagedCopy, DbError> copy = l.repo->copyToAppFolder(l.source("clip.mp4", "bytes"));
        QVERIFY(copy.ok());
        const QString staged = QFileInfo(copy.value().staged).fileName();

        l.owner = sweeper;
        l.start();
        DB_OK(await(l.f.db->customSelect(QStringLiteral("SELECT 1"))));
        QCOMPARE(mediaFiles(l.repo->mediaFolder()), QStringList{staged});

        l.owner = stager; // no row names it: its own account's start removes it
        l.start();
        DB_OK(await(l.f.db->customSelect(QStringLiteral("SELECT 1"))));
        QCOMPARE(mediaFiles(l.repo->mediaFolder()), QStringList{});
    }

    // SIGKILL at several moments of a 50-file add: after the next start, every
    // file in the media folder is one that a row names, and every row's file is there.
    void aKillDuringAnAddLeavesNoStrayFile_data()
    {
        QTest::addColumn<int>("filed"); // videos stored when the kill is sent
        for (int filed : {0, 1, 7, 19, 33, 48})
            QTest::addRow("after %d filed", filed) << filed;
    }
    void aKillDuringAnAddLeavesNoStrayFile()
    {
        QFETCH(int, filed);
        QTemporaryDir root;
        QTemporaryDir sources;
        QStringList paths;
        for (int i = 0; i < 50; ++i) {
            paths << QDir(sources.path()).filePath(QStringLiteral("c%1.mp4").arg(i));
            write(paths.last(), QByteArray(256 * 1024, char('a' + i % 26)) + QByteArray::number(i));
        }
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kChildRoot), root.path());
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), paths);
        QVERIFY(child.waitForStarted());
        QVERIFY2(child.waitForReadyRead(60000), "the child never started its add");
        const QString db = QDir(root.path()).filePath(QStringLiteral("support/palvo.sqlite"));
        QTRY_VERIFY_WITH_TIMEOUT(PatientDb(db).text("SELECT COUNT(*) FROM videos").toInt() >= filed
                                     || child.state() != QProcess::Running,
                                 60000);
        ::kill(pid_t(child.processId()), SIGKILL);
        QVERIFY(child.waitForFinished(60000));

        LibraryFixture next({}, root.path()); // the next start, with its sweep
        DB_OK(await(next.f.db->customSelect(QStringLiteral("SELECT 1"))));
        const QDir media(next.repo->mediaFolder());
        QStringList files;
        for (const QString &name : mediaFiles(media.path()))
            files << media.filePath(name);
        QStringList named = next.text("SELECT file_path FROM videos").split(QLatin1Char(';'), Qt::SkipEmptyParts);
        named.sort();
        QCOMPARE(files, named);
        QVERIFY(next.text("SELECT COUNT(*) FROM videos").toInt() >= filed);
    }

    // A staged copy holds its name: a second copy of the same file picks the
    // next one, and a copy is under its own name only once it is filed.
    void aStagedCopyHoldsItsName()
    {
        LibraryFixture l;
        DB_OK(await(l.f.db->customSelect(QStringLiteral("SELECT 1")))); // the start's sweep is done
        const QString src = l.source("clip.mp4", "bytes");
        const Result<StagedCopy, DbError> first = l.repo->copyToAppFolder(src);
        const Result<StagedCopy, DbError> second = l.repo->copyToAppFolder(src);
        QVERIFY(first.ok() && second.ok());
        QCOMPARE(first.value().finalPath, l.media("clip.mp4"));
        QCOMPARE(second.value().finalPath, l.media("clip_1.mp4"));
        QCOMPARE(mediaFiles(l.repo->mediaFolder()), (QStringList{".clip.mp4.adding", ".clip_1.mp4.adding"}));
        // A rolled-back filing takes the copy with it.
        QVERIFY(l.sql("CREATE TRIGGER refuse BEFORE INSERT ON playlist_videos BEGIN SELECT RAISE(ABORT, 'no'); END;"));
        const auto refused = await(l.repo->addLocalFiles(1, {l.source("other.mp4", "other")}));
        QVERIFY(!refused.ok());
        QCOMPARE(l.text("SELECT COUNT(*) FROM videos"), QStringLiteral("0"));
        QCOMPARE(mediaFiles(l.repo->mediaFolder()), (QStringList{".clip.mp4.adding", ".clip_1.mp4.adding"}));
    }
};

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (qEnvironmentVariableIsSet(kChildRoot))
        return runAddUntilKilled(qEnvironmentVariable(kChildRoot), app.arguments().mid(1));
    TestFailedWrites test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_failed_writes.moc"
