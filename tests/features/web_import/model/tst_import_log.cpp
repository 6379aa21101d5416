// The import log: its line form, a log kept or emptied at the start of a run, and the console
// when the file cannot be written.
#include "import_world.h"

#include "features/web_import/model/import_log.h"

#include "log_capture.h"

#include <QDateTime>
#include <QTest>

class TestImportLog : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void logLine()
    {
        const QDateTime at(QDate(2026, 1, 2), QTime(3, 4, 5, 678));
        QCOMPARE(importLogLine(at, QStringLiteral("message")), QStringLiteral("2026-01-02T03:04:05.678  message\n"));
    }

    void logKeptOrEmptied_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("kept");
        QTest::newRow("at the limit") << kImportLogKeepBytes << true;
        QTest::newRow("one byte over") << kImportLogKeepBytes + 1 << false;
    }
    void logKeptOrEmptied()
    {
        QFETCH(qint64, size);
        QFETCH(bool, kept);
        ImportWorld w;
        QDir().mkpath(w.support());
        {
            QFile f(w.logPath());
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(size, 'o'));
        }
        ImportRunLog::open(w.support()).write(QStringLiteral("next run"));
        const QString log = w.log();
        QCOMPARE(log.startsWith(QLatin1Char('o')), kept);
        QVERIFY(log.endsWith(QStringLiteral("  next run\n")));
        // Held for the rest of the process: a second run does not check the size again.
        ImportRunLog::open(w.support()).write(QStringLiteral("again"));
        QVERIFY(w.log().endsWith(QStringLiteral("  again\n")));
    }

    void logConsoleWithoutFile()
    {
        LogCapture console;
        ImportWorld w;
        QDir().mkpath(w.logPath()); // a folder where the file should be
        webImportLog(w.support(), QStringLiteral("outside a run"));
        QVERIFY(console.contains(QStringLiteral("outside a run")));
        QVERIFY(console.contains(QStringLiteral("[import]")));
    }
};

QTEST_GUILESS_MAIN(TestImportLog)
#include "tst_import_log.moc"
