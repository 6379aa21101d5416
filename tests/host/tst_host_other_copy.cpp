// Another copy of the program (another folder) is never taken for the running
// instance: after the full wait for a window of its own path, both run.
#include "host_launcher.h"

#include <QTest>

class TestHostOtherCopy : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void otherCopyRunsBesideTheFirst()
    {
        HostWorld world;
        world.install(QStringLiteral("a"));
        world.install(QStringLiteral("b"));
        QProcess *first = world.launch(QStringLiteral("a"), {}, QStringLiteral("first"));
        QTRY_VERIFY_WITH_TIMEOUT(!world.logLines(QStringLiteral("first"), QStringLiteral("entry ")).isEmpty(), 30000);

        QProcess *other = world.launch(QStringLiteral("b"), {QStringLiteral("palvo://auth?c=1")}, QStringLiteral("other"));
        QTRY_VERIFY_WITH_TIMEOUT(!world.logLines(QStringLiteral("other"), QStringLiteral("entry ")).isEmpty(), 60000);
        QCOMPARE(first->state(), QProcess::Running);
        QCOMPARE(other->state(), QProcess::Running);
        QVERIFY(world.logLines(QStringLiteral("first"), QStringLiteral("link ")).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestHostOtherCopy)
#include "tst_host_other_copy.moc"
