// The real program with the real application library.
#include "../host/host_launcher.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QTest>

class TestAppLaunch : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Without libmpv nothing else starts: a clear error, exit code 1, no process left.
    void mediaEngineMissing()
    {
        HostWorld world;
        world.install(QStringLiteral("a"), QStringLiteral(PALVO_REAL_APP));
        QProcessEnvironment extra;
        extra.insert(QStringLiteral("LIBMPV_LIBRARY_PATH"), QStringLiteral("/nonexistent/libmpv.so.2"));
        extra.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        QProcess *p = world.launch(QStringLiteral("a"), {}, QStringLiteral("a"), {}, extra);
        QCOMPARE(HostWorld::waitForExit(p), 1);
        QCOMPARE(p->state(), QProcess::NotRunning);
        const QString err = QString::fromUtf8(p->readAllStandardError());
        QVERIFY2(err.contains(QStringLiteral("libmpv could not be loaded")), qPrintable(err));
    }

    // With libmpv the start reaches the application view: it runs the system's
    // scheme registration (a recording xdg-mime first on PATH).
    void startsTheApplicationView()
    {
        HostWorld world;
        world.install(QStringLiteral("b"), QStringLiteral(PALVO_REAL_APP));
        QTemporaryDir bin;
        const QString record = bin.path() + QStringLiteral("/args");
        QFile script(bin.path() + QStringLiteral("/xdg-mime"));
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write(QStringLiteral("#!/bin/sh\necho \"$@\" >> '%1'\n").arg(record).toUtf8());
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QProcessEnvironment extra;
        extra.insert(QStringLiteral("PATH"), bin.path() + QLatin1Char(':') + qEnvironmentVariable("PATH"));
        extra.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        extra.insert(QStringLiteral("LIBMPV_LIBRARY_PATH"), QStringLiteral("<unset>"));
        QProcess *p = world.launch(QStringLiteral("b"), {}, QStringLiteral("b"), {}, extra);
        // The registration may ask xdg-mime more than once, and a file it appends to
        // exists before its line is in: wait for the line itself.
        const auto registered = [&record] {
            QFile out(record);
            return out.open(QIODevice::ReadOnly) && out.readAll().contains("default palvo.desktop x-scheme-handler/palvo");
        };
        QTRY_VERIFY_WITH_TIMEOUT(registered() || p->state() == QProcess::NotRunning, 30000);
        QVERIFY2(p->state() == QProcess::Running, p->readAllStandardError().constData());
        QVERIFY(registered());
    }
};

QTEST_GUILESS_MAIN(TestAppLaunch)
#include "tst_app_launch.moc"
