/*
 * Drives the repository and the notifier through start-up, sign-in, browser sign-in, expiry and
 * sign-out, then checks what was stored, published, switched and requested. One real service is
 * started for the whole class; a CannedServer or a refusing port replaces it where a test needs an
 * answer or a failure of its own choosing. Worlds are built inside the tests, so preferences start
 * empty, but the shared service keeps its accounts. That is why new e-mail addresses carry the
 * current time and why the request log is cleared before a test and again after its preparations.
 */
#include "../auth_test_support.h"

#include "core/db/app_database.h"

#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QUrlQuery>

#include <sys/stat.h>

class TestAuthRepository : public QObject
{
    Q_OBJECT

    std::unique_ptr<ServiceFixture> m_service;
    QString base() const { return m_service->baseUrl().toString(); }
    void clearServiceLog() { m_service->post("/api/test/log/clear"); }

private Q_SLOTS:
    void initTestCase()
    {
        m_service = std::make_unique<ServiceFixture>();
        QVERIFY2(m_service->isRunning(), qPrintable(m_service->errorText()));
    }
    // Runs before each data row too, so requests counted in one row don't include those of the row
    // before.
    void init() { clearServiceLog(); }
    // Hooks capture the test's world; none may outlive it.
    void cleanup() { SessionExpiredHook::clear(); }

    void sessionJson_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("written"); // toJson of what was read; empty: not readable
        QTest::newRow("every key, in order")
            << R"({"emailVerified":true,"provider":"email","email":"a@b.cd","token":"t","deviceUid":"d","userUid":"u"})"
            << R"({"userUid":"u","deviceUid":"d","token":"t","email":"a@b.cd","provider":"email","emailVerified":true})";
        QTest::newRow("no provider reads as anonymous, no emailVerified as false")
            << R"({"userUid":"u","deviceUid":"d","token":"t"})"
            << R"({"userUid":"u","deviceUid":"d","token":"t","email":null,"provider":"anonymous","emailVerified":false})";
        // A null provider reads like a missing one, and the unknown key "x" is not written back.
        QTest::newRow("nulls and other keys") << R"({"userUid":"u","deviceUid":"d","token":"t","email":null,"provider":null,"x":1})"
            << R"({"userUid":"u","deviceUid":"d","token":"t","email":null,"provider":"anonymous","emailVerified":false})";
        QTest::newRow("quotes survive")
            << "{\"userUid\":\"u\\\"1\",\"deviceUid\":\"d\",\"token\":\"t\\\\\"}"
            << "{\"userUid\":\"u\\\"1\",\"deviceUid\":\"d\",\"token\":\"t\\\\\",\"email\":null,"
               "\"provider\":\"anonymous\",\"emailVerified\":false}";
        // From here on the text must be refused: a required key is missing, one has the wrong
        // type, or the root is an array.
        QTest::newRow("no token") << R"({"userUid":"u","deviceUid":"d"})" << QString();
        QTest::newRow("number as user id") << R"({"userUid":5,"deviceUid":"d","token":"t"})" << QString();
        QTest::newRow("not an object") << R"(["u"])" << QString();
    }
    void sessionJson()
    {
        QFETCH(QString, stored);
        QFETCH(QString, written);
        const Result<AuthSession, QString> session = AuthSession::fromJsonText(stored);
        // One comparison covers both results: a refused text gives an empty string, which is what
        // its row expects.
        QCOMPARE(session.ok() ? QString::fromUtf8(session.value().toJson()) : QString(), written);
        QCOMPARE(session.error().isEmpty(), session.ok());
    }

    // The stored text has no token, so it can't be read as a session. Start-up logs this, asks the
    // service for a device account and puts that session in place of the unreadable text.
    void unreadableStoredSessionRequestsADeviceAccount()
    {
        AuthWorld world(base());
        world.storeSession(R"({"userUid":"u","deviceUid":"d"})");
        LogCapture log;
        const auto session = awaitFuture(world.repository->bootstrap());
        QVERIFY(log.hasPrefix("[AuthRepository] load failed: "));
        QVERIFY(session && session->isAnonymous());
        QCOMPARE(loggedRequests(*m_service, "POST", "/api/auth/device").size(), 1);
        QCOMPARE(world.storedSession()->value("userUid").toString(), session->userUid);
    }

    // The whole request body is compared, so without a stable id the key "deviceUid" must be
    // absent, not null or empty.
    void deviceRegistration_data()
    {
        QTest::addColumn<std::optional<QString>>("stableId");
        QTest::addColumn<QJsonObject>("body");
        QTest::newRow("with a stable id") << std::optional<QString>("a1b2") << QJsonObject{{"platform", "windows"}, {"deviceUid", "a1b2"}};
        QTest::newRow("without one") << std::optional<QString>() << QJsonObject{{"platform", "windows"}};
    }
    void deviceRegistration()
    {
        QFETCH(std::optional<QString>, stableId);
        QFETCH(QJsonObject, body);
        AuthWorld world(base());
        world.deviceId = stableId;
        // The spy is connected before start-up, so it would also catch a second announcement of
        // the same session.
        QSignalSpy published(world.notifier.get(), &AuthSessionNotifier::changed);
        awaitFuture(world.notifier->bootstrap());
        const QJsonArray sent = loggedRequests(*m_service, "POST", "/api/auth/device");
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.at(0).toObject().value("body").toObject(), body);
        const std::optional<AuthSession> session = world.notifier->state();
        QVERIFY(session && session->isAnonymous() && !session->token.isEmpty());
        QCOMPARE(published.size(), 1);
        QCOMPARE(PalvoAccountDb::currentUid, std::optional(session->userUid));
        QCOMPARE(world.preferences->getString(PalvoAccountDb::kLegacyOwnerKey), std::optional(session->userUid));
        QCOMPARE(world.storedSession()->value("token").toString(), session->token);
        // Going from no user to the first one is not an account switch, even though currentUid has
        // been set.
        QVERIFY(world.switches.isEmpty());
    }

    // Start-up with a stored session, answered by the real service or a canned one.
    void startWithStoredSession_data()
    {
        QTest::addColumn<int>("cannedStatus"); // 0: the real service
        QTest::addColumn<QByteArray>("cannedBody");
        QTest::addColumn<bool>("unreachable");
        QTest::addColumn<bool>("validToken");
        QTest::addColumn<QString>("outcome"); // "kept", "cleared", "refreshed"
        QTest::newRow("service unreachable") << 0 << QByteArray() << true << true << "kept";
        QTest::newRow("refresh answered 401") << 0 << QByteArray() << false << false << "cleared";
        QTest::newRow("refresh with a valid token") << 0 << QByteArray() << false << true << "refreshed";
        // The answer succeeds but lacks a token, so none of it is taken over: the provider stays
        // "anonymous", not "google".
        QTest::newRow("provider but no token") << 200 << QByteArray(R"({"provider":"google","email":"x@y.z"})")
                                               << false << true << "kept";
        QTest::newRow("500") << 500 << QByteArray(R"({"error":"boom"})") << false << true << "kept";
        QTest::newRow("2xx not an object") << 200 << QByteArray("[]") << false << true << "kept";
    }
    void startWithStoredSession()
    {
        QFETCH(int, cannedStatus);
        QFETCH(QByteArray, cannedBody);
        QFETCH(bool, unreachable);
        QFETCH(bool, validToken);
        QFETCH(QString, outcome);
        const QJsonObject account = m_service->newDeviceAccount();
        // Cleared after the account was made, so that the last check of this test sees just the
        // requests that start-up sends.
        clearServiceLog();
        std::unique_ptr<CannedServer> canned;
        RefusingPort refusing;
        QString serviceBase = base();
        // A canned status wins over the unreachable flag; with neither, the real service answers
        // and judges the token itself.
        if (cannedStatus) {
            canned = std::make_unique<CannedServer>(cannedStatus, cannedBody);
            serviceBase = canned->baseUrl();
        } else if (unreachable) {
            serviceBase = refusing.baseUrl();
        }
        AuthWorld world(serviceBase);
        const QString uid = account.value("userUid").toString();
        // The keys stand in the order that toJson() writes them, because the "kept" rows compare
        // the whole text, character by character.
        const QString stored = QStringLiteral(R"({"userUid":"%1","deviceUid":"%2","token":"%3","email":null,"provider":"anonymous","emailVerified":false})")
                                   .arg(uid, account.value("deviceUid").toString(),
                                        validToken ? account.value("token").toString() : QStringLiteral("expired"));
        world.storeSession(stored);
        awaitFuture(world.notifier->bootstrap());
        // Holds for the "cleared" row as well: losing the session to a 401 does not deselect the
        // user whose local data is in use.
        QCOMPARE(PalvoAccountDb::currentUid, std::optional(uid));
        if (outcome == "kept") {
            QCOMPARE(world.secrets.stored(), std::optional(stored));
            QCOMPARE(QString::fromUtf8(world.notifier->state()->toJson()), stored);
        } else if (outcome == "cleared") {
            QVERIFY(!world.notifier->state());
            QVERIFY(!world.secrets.stored());
        } else {
            QVERIFY(world.notifier->state());
            // The service may or may not hand out a new token on refresh, so the test asks only
            // that the stored and the published one agree.
            QCOMPARE(world.storedSession()->value("token").toString(), world.notifier->state()->token);
            QCOMPARE(world.storedSession()->value("userUid").toString(), uid);
        }
        // Exactly one request: no retry after the 500, and no request for account details after an
        // answer that was not usable.
        if (canned)
            QCOMPARE(canned->paths, QStringList{"POST /api/auth/refresh"});
        QVERIFY(loggedRequests(*m_service, "POST", "/api/auth/device").isEmpty()); // never a new device account
    }

    // An answer counts only as a whole. A missing token, an id of the wrong type, a body that is
    // no object and an error status all leave the app without a session, a stored secret or a
    // current user.
    void malformedDeviceAnswerCountsAsNone_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("no token") << 200 << QByteArray(R"({"userUid":"u","deviceUid":"d"})");
        QTest::newRow("number as device id") << 201 << QByteArray(R"({"userUid":"u","deviceUid":7,"token":"t"})");
        QTest::newRow("not an object") << 200 << QByteArray("[1]");
        QTest::newRow("empty") << 200 << QByteArray();
        QTest::newRow("503") << 503 << QByteArray();
    }
    void malformedDeviceAnswerCountsAsNone()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        CannedServer canned(status, body);
        AuthWorld world(canned.baseUrl());
        LogCapture log;
        awaitFuture(world.notifier->bootstrap());
        QVERIFY(!world.notifier->state());
        QVERIFY(!world.secrets.stored());
        QVERIFY(!PalvoAccountDb::currentUid);
        QCOMPARE(canned.paths, QStringList{"POST /api/auth/device"});
        // The log line is checked just for the rows whose body is a JSON object: "no token" and
        // "number as device id".
        if (body != "[1]" && !body.isEmpty())
            QVERIFY(log.hasPrefix("[AuthRepository] anonymous bootstrap failed: "));
    }

    // Three sources of error text: the service's own "error" string if there is one, else a code
    // with the HTTP status, else bad_response for a success that holds no usable session. Thus 400
    // with {"error":5} gives "palvo:err:network:400", since 5 is not a text.
    void emailSignInErrors_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("error");
        QTest::newRow("service's own text") << 401 << QByteArray(R"({"error":"Wrong password"})") << "Wrong password";
        QTest::newRow("503 empty") << 503 << QByteArray() << "palvo:err:network:503";
        QTest::newRow("error not a text") << 400 << QByteArray(R"({"error":5})") << "palvo:err:network:400";
        QTest::newRow("200 empty") << 200 << QByteArray() << "palvo:err:bad_response";
        QTest::newRow("200 without token") << 200 << QByteArray(R"({"userUid":"u","deviceUid":"d"})")
                                           << "palvo:err:bad_response";
        QTest::newRow("200 array") << 200 << QByteArray("[]") << "palvo:err:bad_response";
    }
    void emailSignInErrors()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, error);
        CannedServer canned(status, body);
        AuthWorld world(canned.baseUrl());
        const auto result = awaitFuture(world.notifier->signInWithEmail("a@b.cd", "pw12345678"));
        QCOMPARE(result, std::optional(error));
        QVERIFY(!world.secrets.stored());
        // A failed sign-in leaves things as they were: nothing stored and no account switched.
        QVERIFY(world.switches.isEmpty());
    }

    void offlineSignInIsNetworkZero()
    {
        RefusingPort refusing;
        AuthWorld world(refusing.baseUrl());
        // No HTTP answer means no status, so the same code that carries 503 elsewhere ends in 0
        // here.
        QCOMPARE(awaitFuture(world.repository->signInWithEmail("a@b.cd", "x")), std::optional<QString>("palvo:err:network:0"));
    }

    void registerCarriesTheDeviceAccountOver()
    {
        AuthWorld world(base());
        const auto device = awaitFuture(world.repository->bootstrap());
        QVERIFY(device);
        clearServiceLog();
        const QString email = QStringLiteral("carry%1@example.com").arg(QDateTime::currentMSecsSinceEpoch());
        const auto error = awaitFuture(world.notifier->registerWithEmail(email, "abc12345"));
        // An empty optional is success; otherwise it would hold the error text.
        QCOMPARE(error, std::optional<QString>());
        const QJsonObject sent = loggedRequests(*m_service, "POST", "/api/auth/email/register").at(0).toObject();
        const QJsonObject body = sent.value("body").toObject();
        QCOMPARE(body.value("anonymousUid").toString(), device->userUid);
        QCOMPARE(body.value("deviceUid").toString(), device->deviceUid);
        QCOMPARE(body.value("platform").toString(), QStringLiteral("windows"));
        // The proof that carries the account over: the device account's own token.
        QCOMPARE(sent.value("headers").toObject().value("authorization").toString(), QStringLiteral("Bearer ***"));
        // Same user: no switch, and the account details follow.
        QVERIFY(world.switches.isEmpty());
        QCOMPARE(loggedRequests(*m_service, "GET", "/api/auth/me").size(), 1);
        QCOMPARE(world.notifier->state()->userUid, device->userUid);
        QCOMPARE(world.notifier->state()->email, std::optional(email));
        QCOMPARE(world.notifier->state()->provider, QStringLiteral("email"));
    }

    void signInToAnotherAccountSwitches()
    {
        const QString email = QStringLiteral("other%1@example.com").arg(QDateTime::currentMSecsSinceEpoch());
        // Registered straight at the service, before the world exists, so the address belongs to a
        // user other than the device account made below.
        QCOMPARE(m_service->post("/api/auth/email/register", {{"email", email}, {"password", "abc12345"}, {"platform", "windows"}}).status, 200);
        AuthWorld world(base());
        const auto device = awaitFuture(world.repository->bootstrap());
        QVERIFY(device);
        clearServiceLog();
        // Stays -1 if the switch never runs, which differs from a switch that saw no request.
        int meBeforeSwitch = -1;
        // Counts the account-detail requests at the moment of the switch. Zero means that the
        // switch comes first and the details of the new user are fetched after it.
        world.onSwitch = [&] { meBeforeSwitch = loggedRequests(*m_service, "GET", "/api/auth/me").size(); };
        QCOMPARE(awaitFuture(world.repository->signInWithEmail(email, "abc12345")), std::optional<QString>());
        QCOMPARE(world.switches.size(), 1);
        QVERIFY(world.switches.at(0) && *world.switches.at(0) != device->userUid);
        // The list holds currentUid as the handler saw it, so the new user was already set when
        // the switch ran.
        QCOMPARE(world.switches.at(0), std::optional(world.repository->session()->userUid));
        QCOMPARE(meBeforeSwitch, 0);
        QCOMPARE(world.storedSession()->value("email").toString(), email);
    }

    void browserSignIn()
    {
        const QJsonObject account = m_service->newDeviceAccount();
        QUrl link(QStringLiteral("palvo://auth"));
        QUrlQuery query;
        query.addQueryItem("token", account.value("token").toString());
        query.addQueryItem("userUid", account.value("userUid").toString());
        QUrl withoutDevice = link;
        // The URL takes a copy of the query, so the device id added next appears in link and not
        // in this one.
        withoutDevice.setQuery(query);
        query.addQueryItem("deviceUid", account.value("deviceUid").toString());
        link.setQuery(query);

        AuthWorld world(base());
        // The link itself is complete; it is refused because no browser sign-in was started from
        // here, and nothing is written.
        QCOMPARE(awaitFuture(world.notifier->adoptOAuthResult(link)), false); // no browser sign-in started
        QVERIFY(world.secrets.writes.isEmpty());

        const OAuthStart start = awaitFuture(world.notifier->oauthStartUrl("google"));
        QVERIFY(!start.error);
        QVERIFY(start.address.startsWith(base() + "/api/auth/oauth/google/start?platform=windows"));
        // An incomplete link is refused without ending the pending sign-in, so the proper link can
        // still be adopted afterwards.
        QCOMPARE(awaitFuture(world.notifier->adoptOAuthResult(withoutDevice)), false);
        QVERIFY(world.repository->isBrowserSignInPending());
        QVERIFY(world.secrets.writes.isEmpty());

        QCOMPARE(awaitFuture(world.notifier->adoptOAuthResult(link)), true);
        QVERIFY(!world.repository->isBrowserSignInPending());
        // The session from the link is stored first, with the provider "unknown" since the link
        // doesn't name one. Another write follows with what the service says about the account.
        QVERIFY(world.secrets.writes.size() >= 2);
        QCOMPARE(QJsonDocument::fromJson(world.secrets.writes.first().toUtf8()).object().value("provider").toString(),
                 QStringLiteral("unknown"));
        QCOMPARE(world.notifier->state()->provider, QStringLiteral("anonymous")); // what /me said
        QCOMPARE(PalvoAccountDb::currentUid, std::optional(account.value("userUid").toString()));

        const int writes = world.secrets.writes.size();
        // Adopting a result ends the pending sign-in, so the same link is refused the second time
        // and writes nothing.
        QCOMPARE(awaitFuture(world.notifier->adoptOAuthResult(link)), false); // one result per start
        QCOMPARE(world.secrets.writes.size(), writes);
    }

    void oauthStartCarriesTheDeviceAccountWithATicket()
    {
        AuthWorld world(base());
        const auto device = awaitFuture(world.repository->bootstrap());
        QVERIFY(device);
        const OAuthStart start = awaitFuture(world.repository->oauthStartUrl("line"));
        QVERIFY(!start.error);
        const QString prefix = base() + "/api/auth/oauth/line/start?platform=windows&anonymousUid=" + device->userUid
            + "&deviceUid=" + device->deviceUid + "&ticket=";
        QVERIFY2(start.address.startsWith(prefix), qPrintable(start.address));
        // At six bits a character, 42 characters hold 252 bits, so 256 bits need 43.
        QCOMPARE(start.address.size() - prefix.size(), 43); // one ticket, 256 bits
        QVERIFY(world.repository->isBrowserSignInPending());
        const QJsonArray asked = loggedRequests(*m_service, "POST", "/api/auth/carry-over");
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked.at(0).toObject().value("headers").toObject().value("authorization").toString(), QStringLiteral("Bearer ***"));

        // Signed in already: nothing to carry, so no ticket is asked for.
        AuthSession signedIn = *device;
        // Same user and device as before; the provider alone makes this a signed-in account and no
        // longer a device one.
        signedIn.provider = "email";
        awaitFuture(world.repository->adoptNewSession(signedIn));
        QCOMPARE(awaitFuture(world.repository->oauthStartUrl("line")).address,
                 base() + "/api/auth/oauth/line/start?platform=windows&deviceUid=" + device->deviceUid);
        // The log was not cleared in between, so the one request is still the first start's; the
        // second start added none.
        QCOMPARE(loggedRequests(*m_service, "POST", "/api/auth/carry-over").size(), 1);
    }

    void browserSignInKeepsTheDeviceAccount()
    {
        // A service of its own, because the provider is given as a start option that the shared
        // one was not started with.
        ServiceFixture service(ServiceFixture::Options{true, {"--oauth-provider", "google:Google"}});
        AuthWorld world(service.baseUrl().toString());
        const auto device = awaitFuture(world.repository->bootstrap());
        QVERIFY(device);
        const OAuthStart start = awaitFuture(world.notifier->oauthStartUrl("google"));
        // What the browser does with the address: the service's page, then its form.
        const auto page = service.get(start.address);
        // The form carries a one-time value that has to be sent back with it, so it is taken from
        // the page as a browser would.
        const auto nonce = QRegularExpression("name=\"nonce\" value=\"([^\"]+)\"").match(QString::fromUtf8(page.body));
        QVERIFY(nonce.hasMatch());
        const auto done = service.request("POST", "/api/auth/oauth/google/finish",
                                          "nonce=" + nonce.captured(1).toUtf8() + "&email=kid%40example.com",
                                          {{"content-type", "application/x-www-form-urlencoded"}});
        QCOMPARE(done.status, 302);
        // The redirect's target is the link that the browser would hand to the app, so it is
        // adopted as it stands; the 302 above shows that the request did not follow it.
        QCOMPARE(awaitFuture(world.notifier->adoptOAuthResult(QUrl(QString::fromUtf8(done.header("location"))))), true);
        QVERIFY(world.switches.isEmpty()); // the same account, so the same database
        QCOMPARE(world.notifier->state()->userUid, device->userUid);
        QCOMPARE(world.notifier->state()->email, std::optional<QString>("kid@example.com"));
    }

    void oauthStartWithoutATicketDoesNotStart_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("error");
        QTest::newRow("service down") << 503 << QByteArray() << "palvo:err:network:503";
        QTest::newRow("its own message") << 429 << QByteArray(R"({"error":"Slow down"})") << "Slow down";
        QTest::newRow("no ticket in the answer") << 200 << QByteArray("{}") << "palvo:err:bad_response";
    }
    void oauthStartWithoutATicketDoesNotStart()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, error);
        CannedServer canned(status, body);
        // Start-up needs a device account to carry over. This path alone gets a good answer; the
        // ticket request falls to the row's status and body.
        canned.route("/api/auth/device", 200, R"({"userUid":"u1","deviceUid":"d1","token":"t1"})");
        AuthWorld world(canned.baseUrl());
        QVERIFY(awaitFuture(world.repository->bootstrap()));
        const OAuthStart start = awaitFuture(world.repository->oauthStartUrl("google"));
        QCOMPARE(start.error, std::optional(error));
        // With an error there must be no address, or the browser could be opened for a sign-in
        // whose result would not be accepted.
        QVERIFY(start.address.isEmpty());
        QVERIFY(!world.repository->isBrowserSignInPending()); // nothing started, so no result is taken
    }

    // Two requests fail with 401 while the first clearing is still under way. The held removal
    // keeps that moment open, so the test doesn't depend on which answer arrives first.
    void twoExpiriesClearOnce()
    {
        AuthWorld world(base());
        world.storeSession(sessionText("u-exp", "expired-token"));
        const auto loaded = AuthSession::fromJsonText(sessionText("u-exp", "expired-token"));
        awaitFuture(world.repository->adoptNewSession(loaded.value()));
        awaitFuture(world.notifier->refreshMe()); // publishes the session (its /me is a 401: hook not installed yet)
        QVERIFY(world.notifier->state());
        // Installed only now: had the hook been in place for the refresh above, its 401 would have
        // cleared the session before the test began.
        SessionExpiredHook::install([&world] { return world.notifier->handleSessionExpired(); });
        world.secrets.holdRemovals = true;
        QSignalSpy published(world.notifier.get(), &AuthSessionNotifier::changed);
        auto first = world.repository->apiWithToken();
        auto second = world.repository->apiWithToken();
        QFuture<PalvoResponse> a = first->getJson(m_service->url("/api/auth/me"));
        QFuture<PalvoResponse> b = second->getJson(m_service->url("/api/auth/me"));
        QTRY_COMPARE(world.secrets.removals, 1);
        // At least one request has to finish while the removal is still held, hence the either-or;
        // which of the two it is doesn't matter.
        QTRY_VERIFY(b.isFinished() || a.isFinished());
        world.secrets.releaseRemovals();
        QCOMPARE(awaitFuture(a).status, 401);
        QCOMPARE(awaitFuture(b).status, 401);
        // Checked again after both are done, since a second removal could also have been asked for
        // after the release.
        QCOMPARE(world.secrets.removals, 1);
        QVERIFY(!world.notifier->state());
        QCOMPARE(published.size(), 1);
        QVERIFY(!world.secrets.stored());
    }

    // Once a 401 has cleared the session, a later 401 (to a request sent with the
    // old token or with none) clears and publishes nothing again.
    void expiryAfterTheSessionWentClearsNothing()
    {
        AuthWorld world(base());
        world.storeSession(sessionText("u-exp", "expired-token"));
        const auto loaded = AuthSession::fromJsonText(sessionText("u-exp", "expired-token"));
        awaitFuture(world.repository->adoptNewSession(loaded.value()));
        awaitFuture(world.notifier->refreshMe());
        QVERIFY(world.notifier->state());
        int hookRuns = 0;
        SessionExpiredHook::install([&world, &hookRuns] {
            ++hookRuns;
            return world.notifier->handleSessionExpired();
        });
        QSignalSpy published(world.notifier.get(), &AuthSessionNotifier::changed);
        auto first = world.repository->apiWithToken();
        // Made while the session still exists but used only after it has gone, so its 401 arrives
        // late.
        auto late = world.repository->apiWithToken();
        QCOMPARE(awaitFuture(first->getJson(m_service->url("/api/auth/me"))).status, 401);
        // Waits with the event loop running, as the announcement need not have been made by the
        // time the response is in.
        QTRY_COMPARE(published.size(), 1);
        QCOMPARE(world.secrets.removals, 1);
        QCOMPARE(awaitFuture(late->getJson(m_service->url("/api/auth/me"))).status, 401);
        // The second 401 doesn't even reach the hook, so nothing depends on the handler ignoring a
        // repeated call.
        QCOMPARE(hookRuns, 1);
        QCOMPARE(world.secrets.removals, 1);
        QCOMPARE(published.size(), 1);
        QVERIFY(!world.notifier->state());
    }

    // The order matters here: the database must be closed, its files deleted and the current user
    // reset before the switch is announced. The switch handler therefore takes its own look,
    // because the state after sign-out could not show the order.
    void signOutDeletingLocalData()
    {
        AuthWorld world(base());
        const auto device = awaitFuture(world.repository->bootstrap());
        QVERIFY(device);
        // The account's own file, open, as the scope would hold it.
        PalvoAccountDb::currentUid = device->userUid;
        // Replaces the owner that start-up records, so the database opens for an account that is
        // not the legacy owner.
        world.preferences->setString(PalvoAccountDb::kLegacyOwnerKey, "someone-else");
        auto db = std::make_unique<AppDatabase>(world.folders, *world.preferences);
        // Makes the database known to the code under test, which gets no other reference to it
        // from here.
        AppDatabase::setCurrent(db.get());
        // Writing a table makes sure there is a file on disk; otherwise the later check for
        // leftovers would pass without proving anything.
        QVERIFY(awaitFuture(db->customStatement("CREATE TABLE IF NOT EXISTS t (x)")).ok());
        const QString path = db->filePath();
        QVERIFY(QFile::exists(path));
        bool closedBeforeSwitch = false;
        QStringList leftAtSwitch;
        world.onSwitch = [&] {
            closedBeforeSwitch = db->isClosed();
            // SQLite can keep a write-ahead log and a shared-memory file beside the main one; they
            // hold account data too, so none of the three may remain.
            for (const char *suffix : {"", "-wal", "-shm"})
                if (QFile::exists(path + suffix))
                    leftAtSwitch.append(path + suffix);
        };
        awaitFuture(world.repository->signOut(true));
        QCOMPARE(world.switches.size(), 1);
        QVERIFY(!world.switches.at(0)); // currentUid was none when the switch ran
        QVERIFY(closedBeforeSwitch);
        QCOMPARE(leftAtSwitch, QStringList());
        QVERIFY(!PalvoAccountDb::currentUid);
        QVERIFY(!world.repository->session());
        QVERIFY(!world.secrets.stored());
        // The pointer is withdrawn before db goes out of scope and destroys the database.
        AppDatabase::setCurrent(nullptr);
    }

    // Without the argument, sign-out drops just the session and its secret. The user stays
    // selected and no switch runs, so the local data remains in use.
    void signOutKeepingLocalData()
    {
        AuthWorld world(base());
        const auto device = awaitFuture(world.repository->bootstrap());
        QVERIFY(device);
        QSignalSpy published(world.notifier.get(), &AuthSessionNotifier::changed);
        awaitFuture(world.notifier->bootstrap());
        awaitFuture(world.notifier->signOut());
        QVERIFY(!world.notifier->state());
        QVERIFY(world.switches.isEmpty());
        QCOMPARE(PalvoAccountDb::currentUid, std::optional(device->userUid));
        QVERIFY(!world.secrets.stored());
    }

    void secretsStayOutOfPreferencesAndLogs()
    {
        QTemporaryDir dir;
        FixedStandardFolders folders(dir.path());
        QDir().mkpath(folders.applicationSupport());
        // The real store replaces the watched one, as the test has to look at the files that end
        // up on disk.
        SystemSecretStore store(SystemSecretStore::defaultFilePath(folders));
        AuthWorld world(base(), &store);
        LogCapture log;
        awaitFuture(world.notifier->bootstrap());
        const QString email = QStringLiteral("secret%1@example.com").arg(QDateTime::currentMSecsSinceEpoch());
        const QString password = QStringLiteral("Pw-%1-x9").arg(QDateTime::currentMSecsSinceEpoch());
        QCOMPARE(awaitFuture(world.notifier->registerWithEmail(email, password)), std::optional<QString>());
        const QString token = world.notifier->state()->token;
        QVERIFY(!token.isEmpty());
        // The context was built on this object, so from here on the test reads files and the log
        // and calls nothing more on the world.
        world.preferences.reset(); // flush the INI file
        QFile prefs(world.dir.filePath("prefs.ini"));
        QVERIFY(prefs.open(QIODevice::ReadOnly));
        const QByteArray prefText = prefs.readAll();
        QVERIFY(!prefText.contains(token.toUtf8()));
        QVERIFY(!prefText.contains(password.toUtf8()));
        // The test expects the file fallback to be in use, not a system keychain; the checks of
        // the secret file below depend on that.
        QVERIFY(prefText.contains("file")); // the marker of where the session lives
        QVERIFY(!log.all().contains(token));
        QVERIFY(!log.all().contains(password));
        const QString secretFile = SystemSecretStore::defaultFilePath(folders);
        struct stat info = {};
        QCOMPARE(::stat(QFile::encodeName(secretFile).constData(), &info), 0);
        // The mask drops the file-type bits: a regular file's 0100600 becomes 0600, readable and
        // writable by its owner alone.
        QCOMPARE(info.st_mode & 0777, 0600u);
        QFile secrets(secretFile);
        QVERIFY(secrets.open(QIODevice::ReadOnly));
        // Finding the token here shows that it was really stored, which gives the searches above
        // that must not find it their meaning.
        QVERIFY(secrets.readAll().contains(token.toUtf8()));
    }

    // A store that can't be read may still hold a session, so it is not treated as an empty one.
    // Start-up ends without a session and requests no device account, which would otherwise take
    // the place of the stored one.
    void failingSecretStoreRequestsNothing()
    {
        AuthWorld world(base());
        world.secrets.setFailing(true);
        LogCapture log;
        awaitFuture(world.notifier->bootstrap());
        QVERIFY(!world.notifier->state());
        QVERIFY(loggedRequests(*m_service, "POST", "/api/auth/device").isEmpty());
        QVERIFY(world.secrets.writes.isEmpty());
        QVERIFY(log.hasPrefix("[AuthRepository] session store unavailable"));
    }

    void providers()
    {
        AuthWorld world(base());
        const QList<AuthProvider> fromService = awaitFuture(world.notifier->fetchProviders());
        // Asks the service directly, so the test fixes no provider names; it compares number,
        // order and ids.
        const QJsonArray expected = m_service->get("/api/auth/providers").json().value("providers").toArray();
        QCOMPARE(fromService.size(), expected.size());
        for (qsizetype i = 0; i < expected.size(); ++i)
            QCOMPARE(fromService.at(i).id, expected.at(i).toObject().value("id").toString());

        // The second entry has a number as its id. One bad entry voids the whole list, so the good
        // entry "a" is not returned either.
        CannedServer bad(200, R"({"providers":[{"id":"a","label":"A"},{"id":3,"label":"B"}]})");
        // The same world goes on to the new server, so the service address is not fixed when the
        // world is built.
        qputenv("PALVO_SERVICE_URL", bad.baseUrl().toUtf8());
        LogCapture log;
        QCOMPARE(awaitFuture(world.notifier->fetchProviders()), QList<AuthProvider>());
        QVERIFY(log.hasPrefix("[AuthRepository] fetchProviders failed: "));
    }
};

// Gives the tests a QCoreApplication, whose event loop the sockets and futures need, without
// requiring a display.
QTEST_GUILESS_MAIN(TestAuthRepository)
#include "tst_auth_repository.moc"
