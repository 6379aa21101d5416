// The service's holds for races between devices: a chosen request waits where
// the test says (before its handler, or with its answer made) until it is let
// go or dropped, only for the device and the nth request asked for; and none of
// it exists without the test control.
#include "service_races.h"
#include "service_test_util.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QtTest>

#include <memory>

using namespace ServiceTest;

namespace {

const QString kChanges = QStringLiteral("/api/sync/changes");

QJsonObject rename(const QString &id, const QString &title, int second)
{
    return change("video.meta_upsert", id, QStringLiteral("2024-05-01T09:30:%1.000Z").arg(second, 2, 10, QChar('0')),
                  {{"title", title}, {"durationMs", 1000}, {"contentHash", "hash-" + id}, {"kind", "local"}});
}

// A push sent without waiting for it, so the test can look at the service while it is held.
class PendingPush
{
public:
    PendingPush(QNetworkAccessManager &net, ServiceFixture &svc, const QString &token, const QJsonArray &changes)
    {
        QNetworkRequest request(QUrl(svc.url(kChanges)));
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
        request.setTransferTimeout(120000);
        m_reply.reset(net.post(request, QJsonDocument(QJsonObject{{"changes", changes}}).toJson(QJsonDocument::Compact)));
    }
    bool answered() const { return m_reply->isFinished(); }
    // The status once answered (0: no answer before the hang limit).
    int status()
    {
        const QDeadlineTimer deadline(90000);
        while (!m_reply->isFinished() && !deadline.hasExpired())
            QTest::qWait(10);
        return m_reply->isFinished() ? m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() : 0;
    }

private:
    std::unique_ptr<QNetworkReply> m_reply;
};

QString titleOn(ServiceFixture &svc, const QString &token, const QString &id)
{
    return entry(snapshot(svc, token), "videos", id).value("title").toString();
}

} // namespace

class ServiceRacesTest : public QObject {
    Q_OBJECT

private slots:
    // How a held push ends: what the service holds while it waits, what the
    // device is answered, and what the service holds afterwards.
    void aHeldPushEndsAsTold_data()
    {
        QTest::addColumn<bool>("answerMade");
        QTest::addColumn<bool>("drop");
        QTest::addColumn<QString>("whileHeld"); // the title another reader sees meanwhile
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("after");
        QTest::newRow("before its handler, released") << false << false << "Old" << 200 << "New";
        QTest::newRow("before its handler, dropped: never arrived") << false << true << "Old" << 503 << "Old";
        QTest::newRow("answer made, released") << true << false << "New" << 200 << "New";
        QTest::newRow("answer made, dropped: the answer lost") << true << true << "New" << 503 << "New";
    }
    void aHeldPushEndsAsTold()
    {
        QFETCH(bool, answerMade);
        QFETCH(bool, drop);
        QFETCH(QString, whileHeld);
        QFETCH(int, status);
        QFETCH(QString, after);
        ServiceFixture svc;
        ServiceRaces races(svc);
        QNetworkAccessManager net;
        const QJsonObject device = svc.newDeviceAccount();
        const QString token = device.value("token").toString();
        QCOMPARE(push(svc, token, {rename("v1", "Old", 1)}).status, 200);

        const qint64 hold = races.hold({.path = kChanges, .method = "POST",
                                        .deviceUid = device.value("deviceUid").toString(), .answerMade = answerMade});
        QVERIFY(hold > 0);
        QCOMPARE(races.state(hold).value("state").toString(), QStringLiteral("armed"));
        PendingPush pending(net, svc, token, {rename("v1", "New", 2)});
        QVERIFY(races.waitHeld(hold));
        const QJsonObject held = races.state(hold);
        QCOMPARE(held.value("state").toString(), QStringLiteral("held"));
        QCOMPARE(held.value("heldDevice").toString(), device.value("deviceUid").toString());
        QCOMPARE(titleOn(svc, token, "v1"), whileHeld);
        QVERIFY(!pending.answered());

        QVERIFY(drop ? races.drop(hold) : races.release(hold));
        QCOMPARE(pending.status(), status);
        QVERIFY(races.waitDone(hold));
        QCOMPARE(titleOn(svc, token, "v1"), after);
        // The rule held one request: the next goes through.
        QCOMPARE(push(svc, token, {rename("v1", "Newest", 3)}).status, 200);
        QCOMPARE(titleOn(svc, token, "v1"), QStringLiteral("Newest"));
    }

    // Only the device named and only its nth such request wait; others pass meanwhile.
    void onlyTheChosenRequestWaits()
    {
        ServiceFixture svc;
        ServiceRaces races(svc);
        QNetworkAccessManager net;
        const QJsonObject chosen = svc.newDeviceAccount(), other = svc.newDeviceAccount();
        const QString token = chosen.value("token").toString(), otherToken = other.value("token").toString();

        // A rule for an account's new devices lets its listed devices and every other account by.
        const qint64 newcomer = races.hold({.path = kChanges, .userUid = other.value("userUid").toString(),
                                            .notDevices = {other.value("deviceUid").toString()}});
        QVERIFY(newcomer > 0);
        QCOMPARE(push(svc, otherToken, {rename("o0", "Listed", 1)}).status, 200);
        QCOMPARE(push(svc, token, {rename("c0", "Other account", 1)}).status, 200);
        QCOMPARE(races.state(newcomer).value("state").toString(), QStringLiteral("armed"));
        QCOMPARE(races.state(newcomer).value("seen").toInt(), 0);
        QVERIFY(races.release(newcomer));

        const qint64 hold = races.hold({.path = kChanges, .deviceUid = chosen.value("deviceUid").toString(), .nth = 2});
        QVERIFY(hold > 0);
        QCOMPARE(push(svc, otherToken, {rename("o1", "Other", 1)}).status, 200);
        QCOMPARE(svc.get("/api/sync/snapshot", token).status, 200); // another path of the chosen device
        QCOMPARE(push(svc, token, {rename("c1", "First", 1)}).status, 200);
        QCOMPARE(races.state(hold).value("seen").toInt(), 1);
        PendingPush second(net, svc, token, {rename("c1", "Second", 2)});
        QVERIFY(races.waitHeld(hold));
        QCOMPARE(push(svc, otherToken, {rename("o1", "Other again", 2)}).status, 200);
        QCOMPARE(titleOn(svc, otherToken, "o1"), QStringLiteral("Other again"));
        QCOMPARE(titleOn(svc, token, "c1"), QStringLiteral("First"));
        QVERIFY(races.release(hold));
        QCOMPARE(second.status(), 200);
        QCOMPARE(titleOn(svc, token, "c1"), QStringLiteral("Second"));
    }

    // A rule is refused for the test's own routes and without a path; a
    // release names a hold that exists; a clear lets a held request go.
    void holdsAreCheckedAndCleared()
    {
        ServiceFixture svc;
        ServiceRaces races(svc);
        QNetworkAccessManager net;
        QCOMPARE(races.hold({.path = "/api/test/log"}), 0);
        QCOMPARE(races.hold({.path = ""}), 0);
        QCOMPARE(svc.post("/api/test/holds", {{"path", kChanges}, {"stage", "later"}}).status, 400);
        QVERIFY(!races.release(4242));
        const QString token = svc.newDeviceAccount().value("token").toString();
        const qint64 hold = races.hold({.path = kChanges});
        PendingPush pending(net, svc, token, {rename("v1", "Kept", 1)});
        QVERIFY(races.waitHeld(hold));
        QVERIFY(races.clear());
        QCOMPARE(pending.status(), 200);
        QVERIFY(races.state(hold).isEmpty());
        QCOMPARE(titleOn(svc, token, "v1"), QStringLiteral("Kept"));
    }

    // Seeded delays change when an answer comes, never what it is.
    void delayedRequestsAnswerAsUsual()
    {
        ServiceFixture svc;
        ServiceRaces races(svc);
        const QString token = svc.newDeviceAccount().value("token").toString();
        QVERIFY(races.jitter(20261218, 30));
        for (int i = 1; i <= 5; ++i)
            QCOMPARE(push(svc, token, {rename("v1", QStringLiteral("Take %1").arg(i), i)}).status, 200);
        QCOMPARE(titleOn(svc, token, "v1"), QStringLiteral("Take 5"));
        QVERIFY(races.jitter(0, 0));
        QCOMPARE(svc.post("/api/test/jitter", {{"maxMs", 10}, {"prefixes", "all"}}).status, 400);
    }

    // Without --test-control the routes do not exist, and nothing is held.
    void noneOfItWithoutTheTestControl()
    {
        ServiceFixture svc(ServiceFixture::Options{.testControl = false});
        QVERIFY2(svc.isRunning(), qPrintable(svc.errorText()));
        ServiceRaces races(svc);
        QCOMPARE(races.hold({.path = kChanges}), 0);
        QCOMPARE(svc.get("/api/test/holds").status, 404);
        QVERIFY(!races.jitter(1, 100));
        const QString token = svc.newDeviceAccount().value("token").toString();
        QCOMPARE(push(svc, token, {rename("v1", "Plain", 1)}).status, 200);
    }
};

QTEST_GUILESS_MAIN(ServiceRacesTest)
#include "tst_service_races.moc"
