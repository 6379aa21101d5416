#include "shell/scheme_registration.h"
#include "core/platform/process_runner.h"

#include "log_capture.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {
// Records each run; a program named in `missing` cannot start.
class RecordingRunner : public ProcessRunner
{
public:
    // Holds failed starts too, since run() records before it looks at missing.
    std::vector<SchemeCommand> runs;
    QStringList missing;
    QFuture<Result> run(const QString &program, const QStringList &arguments) override
    {
        runs.push_back({program, arguments});
        if (missing.contains(program))
            return QtFuture::makeReadyFuture(Result{false, -1, program + QStringLiteral(": not found")});
        // Started, but with exit code 1, so the order test also shows that a non-zero exit does
        // not stop the commands after it.
        return QtFuture::makeReadyFuture(Result{true, 1, {}});
    }
};

void waitFor(QFuture<void> f)
{
    // Turns the event loop while it waits, which a real process needs to report its end.
    QTRY_VERIFY_WITH_TIMEOUT(f.isFinished(), 10000);
}
} // namespace

class TestSchemeRegistration : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void windowsArguments()
    {
        // The path goes in with forward slashes and a space; the open command must hold it with
        // backslashes and in quotes, with "%1" quoted separately.
        const auto cmds = windowsSchemeCommands(QStringLiteral("C:/Program Files/Palvo/palvo.exe"));
        const QString key = QStringLiteral("HKCU\\Software\\Classes\\palvo");
        const std::vector<SchemeCommand> expected{
            {"reg", {"add", key, "/ve", "/t", "REG_SZ", "/d", "URL:Palvo Protocol", "/f"}},
            {"reg", {"add", key, "/v", "URL Protocol", "/t", "REG_SZ", "/d", "", "/f"}},
            {"reg",
             {"add", key + "\\shell\\open\\command", "/ve", "/t", "REG_SZ", "/d",
              "\"C:\\Program Files\\Palvo\\palvo.exe\" \"%1\"", "/f"}},
        };
        QCOMPARE(cmds, expected);
    }

    void posixArguments()
    {
        const std::vector<SchemeCommand> expected{{"xdg-mime", {"default", "palvo.desktop", "x-scheme-handler/palvo"}}};
        QCOMPARE(posixSchemeCommands(), expected);
    }

    // Runs go one after the other whatever their exit codes; a command that cannot
    // start is logged and stops the rest.
    void runOrderAndFailure()
    {
        const auto cmds = windowsSchemeCommands(QStringLiteral("C:/p.exe"));
        RecordingRunner ok;
        waitFor(registerSchemeWithSystemCommand(ok, cmds));
        QCOMPARE(ok.runs, cmds);

        LogCapture log;
        RecordingRunner broken;
        broken.missing = {QStringLiteral("reg")};
        waitFor(registerSchemeWithSystemCommand(broken, cmds));
        // Of the three commands only the first was tried.
        QCOMPARE(broken.runs.size(), std::size_t(1));
        QVERIFY2(log.contains(QStringLiteral("[palvo://] scheme register failed: ")), qPrintable(log.joined()));
    }

    // The real runner with a recording xdg-mime first on PATH, and with none at all.
    void realRunner()
    {
        QTemporaryDir bin;
        const QString record = bin.path() + QStringLiteral("/args");
        QFile script(bin.path() + QStringLiteral("/xdg-mime"));
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write(QStringLiteral("#!/bin/sh\nfor a in \"$@\"; do echo \"$a\" >> '%1'; done\n").arg(record).toUtf8());
        // Closing flushes the script and lets go of the write handle; Linux refuses to execute a
        // file still open for writing.
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QByteArray oldPath = qgetenv("PATH");
        // Put in front of the old PATH, so this script is found before an installed xdg-mime.
        qputenv("PATH", bin.path().toUtf8() + ':' + oldPath);
        QtProcessRunner runner;
        waitFor(registerSchemeWithSystemCommand(runner, posixSchemeCommands()));
        QFile out(record);
        QVERIFY(out.open(QIODevice::ReadOnly));
        // The script writes one argument per line, so this checks their number, order and
        // boundaries.
        QCOMPARE(QString::fromUtf8(out.readAll()), QStringLiteral("default\npalvo.desktop\nx-scheme-handler/palvo\n"));

        // The whole PATH is now a folder that was never made, so the program cannot be found.
        qputenv("PATH", bin.path().toUtf8() + "/none");
        LogCapture log;
        waitFor(registerSchemeWithSystemCommand(runner, posixSchemeCommands()));
        // Restored before the check, because a failing QVERIFY2 leaves the function at once.
        qputenv("PATH", oldPath);
        QVERIFY2(log.contains(QStringLiteral("[palvo://] scheme register failed: xdg-mime")), qPrintable(log.joined()));
    }
};

QTEST_GUILESS_MAIN(TestSchemeRegistration)
#include "tst_scheme_registration.moc"
