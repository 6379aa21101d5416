// Bodies of the wrong shape on every route that reads one: a clear 400, never a 500, nothing stored.
#include "service_test_util.h"

#include <QtTest>

using namespace ServiceTest;

// Feeds malformed JSON bodies to the service's POST routes, one body per data row. The data
// function flattens a table of routes and bodies into rows, and the test function runs once per
// row with its own ServiceFixture, so no row sees what another left behind. A run makes one
// account, notes its data version, posts the bad body, and then checks both the refusal and that
// the account is unchanged.
class ServiceInputTest : public QObject {
    Q_OBJECT

private slots:
    void wrongTypesAnswer400_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("bearer");
        QTest::addColumn<QByteArray>("body");
        struct Row {
            const char *path;
            bool bearer;
            QList<QByteArray> bodies;
        };
        // The bodies that carry fields have one value of the wrong type and the rest well typed,
        // so a 400 can be traced to that value. A new route needs its bearer flag set to match
        // whether it expects a signed-in caller.
        const QList<Row> rows{
            {"/api/auth/device", false, {R"({"platform":5})", R"({"deviceUid":["a"]})"}},
            {"/api/auth/email/register", false,
             {R"({"email":5,"password":"letters123"})", R"({"email":"a@b.cd","password":12345678})",
              R"({"email":"a@b.cd","password":"letters123","platform":{}})",
              R"({"email":"a@b.cd","password":"letters123","anonymousUid":1,"deviceUid":"d"})",
              R"({"email":"a@b.cd","password":"letters123","anonymousUid":"u","deviceUid":true})"}},
            {"/api/auth/email/login", false,
             {R"({"email":["a@b.cd"],"password":"letters123"})", R"({"email":"a@b.cd","password":false})",
              R"({"email":"a@b.cd","password":"letters123","platform":7})"}},
            {"/api/auth/email/request-reset", false, {R"({"email":5})"}},
            {"/api/pairings", true, {R"({"ttlSec":"600"})"}},
            {"/api/pairings/redeem", false, {R"({"code":12345678})", R"({"code":"ABCDEFGH","platform":1})",
                                             R"({"code":"ABCDEFGH","deviceUid":{}})"}},
            {"/api/sync/changes", true, {R"({"changes":"all"})", R"({"changes":{"type":"profile.upsert"}})"}},
            {"/api/uploads/sign", true,
             {R"({"sizeBytes":"5000"})", R"({"sizeBytes":5000,"durationMs":"3000"})", R"({"sizeBytes":5000,"title":5})",
              R"({"sizeBytes":5000,"contentHash":[]})", R"({"sizeBytes":5000,"extension":4})"}},
            {"/api/recordings/sign", true,
             {R"({"clipId":5,"videoId":"v","sizeBytes":64})", R"({"clipId":"c1","videoId":7,"sizeBytes":64})",
              R"({"clipId":"c1","videoId":"v","sizeBytes":"64"})",
              R"({"clipId":"c1","videoId":"v","sizeBytes":64,"videoStartMs":"0"})",
              R"({"clipId":"c1","videoId":"v","sizeBytes":64,"durationMs":"1"})",
              R"({"clipId":"c1","videoId":"v","sizeBytes":64,"kind":5})"}},
            {"/api/privacy/delete-profile", true, {R"({"profileId":5})"}},
            {"/api/test/faults", false,
             {R"({"path":"/x","status":"503"})", R"({"path":"/x","delayMs":"1"})", R"({"path":"/x","stallAfterBytes":"1"})",
              R"({"path":"/x","count":"2"})", R"({"path":5})"}},
            {"/api/test/clock", false, {R"({"advanceSec":"10"})"}},
            // Routes that take no fields still refuse a body that is not an object.
            {"/api/auth/refresh", true, {"[1]"}},
            {"/api/auth/email/resend", true, {"[1]"}},
            {"/api/uploads/x/complete", true, {"[1]"}},
            {"/api/recordings/x/complete", true, {"[1]"}},
            {"/api/privacy/delete-account", true, {"[1]", "\"all\""}},
            {"/api/devices/x/revoke", true, {"[1]"}},
            {"/api/auth/carry-over", true, {"[1]"}},
        };
        // Makes one row per body, so the two bodies of /api/auth/device give two rows. The tag
        // holds path and body, which names the exact input when a row fails.
        for (const Row &row : rows)
            for (const QByteArray &body : row.bodies)
                QTest::addRow("%s %s", row.path, body.constData()) << QString(row.path) << row.bearer << body;
    }
    void wrongTypesAnswer400()
    {
        QFETCH(QString, path);
        QFETCH(bool, bearer);
        QFETCH(QByteArray, body);
        ServiceFixture svc;
        // Made for rows without a bearer too: the checks after the request need a token to read
        // the version with and a known count of one user.
        const QJsonObject account = svc.newDeviceAccount();
        const QString token = account.value("token").toString();
        ServiceFixture::Headers headers{{"content-type", "application/json"}};
        // Sent only where the row asks for it, so that those rows test the body and not a missing
        // sign-in.
        if (bearer)
            headers.append({"authorization", "Bearer " + token.toUtf8()});
        // The qualified name is needed: inside its own initializer the local variable already
        // hides the function version.
        const qint64 version = ServiceTest::version(svc, token);
        const auto reply = svc.request("POST", path, body, headers);
        QCOMPARE(reply.status, 400);
        // The reply must be JSON with a text under "error"; the raw body is printed if it is not.
        QVERIFY2(reply.json().value("error").isString(), reply.body.constData());
        // Nothing happened: the account and its data are as they were, no account was added.
        QCOMPARE(ServiceTest::version(svc, token), version);
        QCOMPARE(rowCount(svc, "users"), 1);
        // The token must still work, which matters most for the rows aimed at delete-account,
        // revoke and refresh.
        QCOMPARE(svc.get("/api/auth/me", token).status, 200);
    }
};

QTEST_GUILESS_MAIN(ServiceInputTest)
#include "tst_service_input.moc"
