// Device accounts, tokens, e-mail sign-in with its outbox, browser sign-in, devices and pairing.
#include "service_test_util.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QUrlQuery>
#include <QtTest>

using namespace ServiceTest;

namespace {

// One request that expectAll401() sends. An x in a path fills the place of an id and names nothing
// that exists, so a 401 also shows that the token is judged before the id is looked up.
struct Route {
    QByteArray method;
    QString path;
};

// Every route that needs the bearer token.
const QList<Route> kBearerRoutes{
    {"POST", "/api/auth/refresh"},          {"POST", "/api/auth/email/resend"},
    {"GET", "/api/auth/me"},                {"POST", "/api/devices/x/revoke"},
    {"POST", "/api/pairings"},              {"GET", "/api/sync/version"},
    {"GET", "/api/sync/snapshot"},          {"POST", "/api/sync/changes"},
    {"POST", "/api/uploads/sign"},          {"POST", "/api/uploads/x/complete"},
    {"GET", "/api/videos/x/url"},           {"GET", "/api/videos/x/thumb"},
    {"POST", "/api/recordings/sign"},       {"POST", "/api/recordings/x/complete"},
    {"POST", "/api/privacy/delete-profile"}, {"POST", "/api/privacy/delete-account"},
};

// Sends one route with a minimal body: "{}" for POST, so that the body is valid JSON, and none for
// GET. The token is passed as plain text, without the Bearer prefix.
ServiceFixture::Reply call(ServiceFixture &svc, const Route &r, const QString &token)
{
    ServiceFixture::Headers h{{"content-type", "application/json"}};
    // An empty token leaves the header out altogether instead of sending "Bearer " with nothing
    // after it; the "missing" row of the bearer test relies on this.
    if (!token.isEmpty())
        h.append({"authorization", "Bearer " + token.toUtf8()});
    return svc.request(r.method, r.path, r.method == "POST" ? QByteArray("{}") : QByteArray(), h);
}

// Walks kBearerRoutes with one token and wants status 401 and a JSON "error" text from each.
// QVERIFY2 returns from this helper only: after a failure the test is marked failed, but its
// function goes on with the next statement. A new route that needs the token must be added to the
// list to be covered here.
void expectAll401(ServiceFixture &svc, const QString &token)
{
    for (const auto &r : kBearerRoutes) {
        const auto reply = call(svc, r, token);
        QVERIFY2(reply.status == 401, qPrintable(r.path + " answered " + QString::number(reply.status)));
        QVERIFY2(reply.json().value("error").isString(), qPrintable(r.path));
    }
}

// Registers an address and hands back only the JSON body; the status is dropped, so a test that
// cares about it must post by itself. Tests that log in again without having chosen a password
// count on the default "letters123".
QJsonObject registerEmail(ServiceFixture &svc, const QString &email, const QString &password = "letters123",
                          const QJsonObject &extra = {})
{
    QJsonObject body{{"email", email}, {"password", password}, {"platform", "windows"}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        body[it.key()] = it.value();
    return svc.post("/api/auth/email/register", body).json();
}

// Searches the outbox for mails of this kind to this address. The loop doesn't stop at the first
// match, so with several the last one listed wins; with none the result is an empty string, which
// tests use to show that no mail was sent.
QString linkOf(ServiceFixture &svc, const QString &kind, const QString &email)
{
    QString link;
    for (const auto &m : svc.outbox())
        if (m.toObject().value("kind") == kind && m.toObject().value("email") == email)
            link = m.toObject().value("link").toString();
    return link;
}

// The query string of a browser sign-in's start for a device account: its two ids and the ticket
// that proves them. It is fully encoded, ready to be put behind the "?".
QString ticketQuery(const QJsonObject &anon, const QString &ticket)
{
    QUrlQuery q{{"platform", "windows"}, {"anonymousUid", anon.value("userUid").toString()},
                {"deviceUid", anon.value("deviceUid").toString()}, {"ticket", ticket}};
    return q.toString(QUrl::FullyEncoded);
}

} // namespace

// QtTest runs each private slot as a test and feeds it the rows of the slot with the same name
// plus _data. Each test builds its own ServiceFixture, so accounts, clock changes and rate limits
// are meant to stay within one test or row. The one thing kept in the object is m_lastForm, the
// form body finishBrowserSignIn() posted last, which lets a test send the same nonce twice.
class ServiceAccountsTest : public QObject {
    Q_OBJECT

    QByteArray m_lastForm;

    // The browser's part of a sign-in: the start page, then its form with the e-mail address.
    ServiceFixture::Reply finishBrowserSignIn(ServiceFixture &svc, const QString &provider, const QString &query,
                                              const QString &email)
    {
        // The nonce exists only in the page the service has just made, so each sign-in has to
        // fetch the start page first. If the page holds no nonce field, for example because the
        // start was refused, a default reply is returned and nothing is posted.
        const auto page = svc.get("/api/auth/oauth/" + provider + "/start?" + query);
        const auto m = QRegularExpression("name=\"nonce\" value=\"([^\"]+)\"").match(QString::fromUtf8(page.body));
        if (!m.hasMatch())
            return {};
        // Kept for a later replay. The address is percent-encoded because characters such as "&"
        // or "+" have a meaning of their own in a form body.
        m_lastForm = "nonce=" + m.captured(1).toUtf8() + "&email=" + QUrl::toPercentEncoding(email);
        return svc.request("POST", "/api/auth/oauth/" + provider + "/finish", m_lastForm,
                           {{"content-type", "application/x-www-form-urlencoded"}});
    }

private slots:
    void bearerRoutesRefuseWithoutValidToken_data()
    {
        // The rows take three different ways to a refusal: no header, a well-formed token the
        // service never issued, and text that can't be a token since "%" isn't in the base64
        // alphabet.
        QTest::addColumn<QString>("token");
        QTest::newRow("missing") << QString();
        QTest::newRow("unknown") << QString("AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA");
        QTest::newRow("not base64") << QString("%%%");
    }
    void bearerRoutesRefuseWithoutValidToken()
    {
        QFETCH(QString, token);
        ServiceFixture svc;
        expectAll401(svc, token);
    }

    // Follows two tokens of one account across the expiry of the first. The refresh at day 20
    // gives a second token; at 30 days and 1 second the first is refused, while the second is only
    // 10 days and 1 second old and still works.
    void tokensExpireAfterThirtyDaysAndRefreshKeepsTheOld()
    {
        ServiceFixture svc;
        const QString first = svc.newDeviceAccount().value("token").toString();
        svc.advanceClock(20 * 86400);
        const QJsonObject refreshed = svc.post("/api/auth/refresh", {}, first).json();
        const QString second = refreshed.value("token").toString();
        QVERIFY(!second.isEmpty() && second != first);
        QCOMPARE(refreshed.value("provider").toString(), QString("anonymous"));
        // Both keys must be there. A missing emailVerified would be an undefined value, which
        // doesn't equal false, whereas toBool() would have hidden the gap.
        QVERIFY(refreshed.contains("email") && refreshed.value("emailVerified") == false);
        QCOMPARE(svc.get("/api/auth/me", first).status, 200); // lives until its own expiry
        svc.advanceClock(10 * 86400 + 1);
        expectAll401(svc, first);
        QCOMPARE(svc.get("/api/auth/me", second).status, 200);
    }

    // Reads the service's SQLite file directly, because no answer of the service could show what
    // is kept at rest.
    void secretsAreStoredOnlyAsHashes()
    {
        ServiceFixture svc;
        const QJsonObject reg = registerEmail(svc, "hash@example.com", "Plain123pw");
        const QString token = reg.value("token").toString();
        // 256 bits at 6 bits a character need 42.67 characters, so 43 without padding.
        QCOMPARE(token.size(), 43); // 256 bits, URL-safe base64
        // The digest is taken over the token's 43 characters as sent, not over the bytes they
        // encode, and is compared as lower-case hex.
        const QString digest = QCryptographicHash::hash(token.toUtf8(), QCryptographicHash::Sha256).toHex();
        // The query selects the very value it looks for: a hit gives the digest back, and no row
        // gives an empty string, which fails the comparison.
        QCOMPARE(storeValue(svc, "SELECT hash FROM tokens WHERE hash = ?", digest), digest);
        QVERIFY(storeValue(svc, "SELECT count(*) FROM tokens WHERE hash = ?", token) == "0");
        const QString pw = storeValue(svc, "SELECT password_hash FROM users WHERE email = ?", "hash@example.com");
        // The encoded form of an Argon2 hash begins with the name of its variant, so the prefix
        // shows which function made it.
        QVERIFY2(pw.startsWith("$argon2id$"), qPrintable(pw));
        QVERIFY(!pw.contains("Plain123pw"));
    }

    // The stable id is stored with the device but is no key to an account: sending "stable-1"
    // twice gives two users and two devices.
    void deviceAccountsAreNewEachTimeAndKeepTheStableId()
    {
        ServiceFixture svc;
        const QJsonObject a = svc.newDeviceAccount("stable-1");
        const QJsonObject b = svc.newDeviceAccount("stable-1");
        QVERIFY(a.value("userUid") != b.value("userUid"));
        QVERIFY(a.value("deviceUid") != b.value("deviceUid"));
        QCOMPARE(storeValue(svc, "SELECT stable_id FROM devices WHERE device_uid = ?", a.value("deviceUid").toString()),
                 QString("stable-1"));
        const QJsonObject me = svc.get("/api/auth/me", a.value("token").toString()).json();
        QCOMPARE(me.value("provider").toString(), QString("anonymous"));
        // The key must be present with a JSON null; for a missing key isNull() would be false.
        QVERIFY(me.value("email").isNull());
        const QJsonArray devices = me.value("devices").toArray();
        // One device only, although the second account was made with the same stable id: the list
        // belongs to the account.
        QCOMPARE(devices.size(), 1);
        QCOMPARE(devices[0].toObject().value("deviceUid"), a.value("deviceUid"));
        QCOMPARE(devices[0].toObject().value("platform").toString(), QString("windows"));
        QVERIFY(devices[0].toObject().value("lastActiveAt").isString());
    }

    void emailRegisterAndLoginAnswers_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("status");
        const QString reg = "/api/auth/email/register", login = "/api/auth/email/login";
        QTest::newRow("second registration") << reg << "family@example.com" << "other123pw" << 409;
        // Blanks and letter case don't make a new address. The password is eight characters long
        // and so passes the length rule, which leaves the address as the reason for the 409.
        QTest::newRow("second registration, other case and blanks") << reg << "  Family@Example.COM " << "x1234567" << 409;
        QTest::newRow("wrong password") << login << "family@example.com" << "wrong123pw" << 401;
        // Same status as for a wrong password, so the status doesn't tell whether the address has
        // an account.
        QTest::newRow("unknown address") << login << "nobody@example.com" << "letters123" << 401;
        QTest::newRow("malformed address") << login << "family@example" << "letters123" << 400;
        QTest::newRow("short password") << reg << "new@example.com" << "ab12" << 400;
        QTest::newRow("right password") << login << " FAMILY@example.com" << "letters123" << 200;
    }
    // Registers the family address anew for each row, then sends the row's request with address
    // and password exactly as written, so any trimming or lower-casing is the service's work. A
    // successful login must land on the registered user and show the address in its normal form; a
    // refusal must carry an error text.
    void emailRegisterAndLoginAnswers()
    {
        QFETCH(QString, path);
        QFETCH(QString, email);
        QFETCH(QString, password);
        QFETCH(int, status);
        ServiceFixture svc;
        const QJsonObject first = registerEmail(svc, "family@example.com");
        QCOMPARE(first.value("email").toString(), QString("family@example.com"));
        QCOMPARE(first.value("emailVerified").toBool(), false);
        const auto reply = svc.post(path, {{"email", email}, {"password", password}, {"platform", "windows"}});
        QCOMPARE(reply.status, status);
        const QJsonObject body = reply.json();
        if (status == 200) {
            QCOMPARE(body.value("userUid"), first.value("userUid"));
            QVERIFY(!body.value("token").toString().isEmpty() && !body.value("deviceUid").toString().isEmpty());
            QCOMPARE(body.value("email").toString(), QString("family@example.com"));
        } else {
            QVERIFY(!body.value("error").toString().isEmpty());
        }
    }

    void registeringCarriesTheDeviceAccountOverOnlyWithItsToken_data()
    {
        QTest::addColumn<QString>("proof"); // whose token the registration carries
        QTest::addColumn<bool>("carried");
        QTest::newRow("its own token") << "own" << true;
        QTest::newRow("the two ids alone") << "none" << false;
        QTest::newRow("another device account's token") << "other" << false;
        QTest::newRow("an unknown token") << "unknown" << false;
    }
    // The body names the same device account in each row; only the bearer token differs. Just the
    // account's own token turns it into the e-mail account, keeping its userUid and data. In the
    // other rows registration still succeeds, but with a new and empty account.
    void registeringCarriesTheDeviceAccountOverOnlyWithItsToken()
    {
        QFETCH(QString, proof);
        QFETCH(bool, carried);
        ServiceFixture svc;
        const QJsonObject anon = svc.newDeviceAccount();
        const QString token = anon.value("token").toString();
        // The profile is the mark by which carried data can be recognised in the snapshot later.
        QCOMPARE(push(svc, token, {change("profile.upsert", "p1", "2024-01-01T00:00:00.000Z", {{"name", "Mia"}})}).status, 200);
        const QString bearer = proof == "own" ? token
            : proof == "other"               ? svc.newDeviceAccount().value("token").toString()
            : proof == "unknown"             ? QString(43, 'A')
                                             : QString();
        const QJsonObject body{{"email", "carry@example.com"}, {"password", "letters123"}, {"platform", "windows"},
                               {"anonymousUid", anon.value("userUid")}, {"deviceUid", anon.value("deviceUid")}};
        const auto reply = svc.post("/api/auth/email/register", body, bearer);
        // A token that proves nothing about the named account isn't an error here: it only means
        // that nothing is carried over.
        QCOMPARE(reply.status, 200);
        const QJsonObject reg = reply.json();
        QCOMPARE(reg.value("userUid") == anon.value("userUid"), carried);
        const QJsonObject snap = snapshot(svc, reg.value("token").toString());
        // Where nothing was carried, entry() finds no p1 and returns an empty object, whose name
        // reads as an empty string.
        QCOMPARE(entry(snap, "profiles", "p1").value("name").toString(), carried ? QString("Mia") : QString());
        QCOMPARE(svc.get("/api/auth/me", reg.value("token").toString()).json().value("provider").toString(), QString("email"));
        // The device account that was not carried over is still its device's alone.
        QCOMPARE(svc.get("/api/auth/me", token).json().value("provider").toString(),
                 carried ? QString("email") : QString("anonymous"));
    }

    // Uses the token from registration throughout: emailVerified turns true for a session that was
    // already open, with no new login.
    void confirmationLinkVerifiesTheAddress()
    {
        ServiceFixture svc;
        const QString token = registerEmail(svc, "verify@example.com").value("token").toString();
        QCOMPARE(svc.get("/api/auth/me", token).json().value("emailVerified").toBool(), false);
        QCOMPARE(svc.post("/api/auth/email/resend", {}, token).status, 200);
        const QString link = linkOf(svc, "verify", "verify@example.com");
        QVERIFY(link.startsWith(svc.url("/verify?t=")));
        QCOMPARE(svc.get(link).status, 200);
        QCOMPARE(svc.get("/api/auth/me", token).json().value("emailVerified").toBool(), true);
        QCOMPARE(svc.get(link).status, 400); // one use only
    }

    // Takes one reset from the request to the login with the new password, and checks on the way
    // which steps spend the link: neither opening the form nor a refused password does, while a
    // successful change does.
    void passwordResetGoesThroughTheOutbox()
    {
        ServiceFixture svc;
        registerEmail(svc, "reset@example.com", "oldpass123");
        for (const QString email : {"nobody@example.com", "reset@example.com", ""})
            QCOMPARE(svc.post("/api/auth/email/request-reset", {{"email", email}}).status, 200);
        QVERIFY(linkOf(svc, "reset", "nobody@example.com").isEmpty());
        const QString link = linkOf(svc, "reset", "reset@example.com");
        QVERIFY(link.startsWith(svc.url("/reset?t=")));
        QVERIFY(svc.get(link).body.contains("name=\"password\""));
        const ServiceFixture::Headers form{{"content-type", "application/x-www-form-urlencoded"}};
        // Too short, so refused, yet the link survives: the next request with the same link
        // succeeds.
        QCOMPARE(svc.request("POST", link, "password=short", form).status, 400);
        QCOMPARE(svc.request("POST", link, "password=newpass123", form).status, 200);
        // This password is long enough, so the 400 can only come from the link being spent.
        QCOMPARE(svc.request("POST", link, "password=again12345", form).status, 400);
        auto login = [&](const QString &pw) {
            return svc.post("/api/auth/email/login", {{"email", "reset@example.com"}, {"password", pw}}).status;
        };
        QCOMPARE(login("oldpass123"), 401);
        QCOMPARE(login("newpass123"), 200);
    }

    // Opens two sessions, by registration and by login, and makes a pairing code with the second.
    // One reset must end all three, since a code left alive would still let a device into the
    // account without the new password.
    void passwordResetEndsEverySessionBeforeIt()
    {
        ServiceFixture svc;
        const QString first = registerEmail(svc, "end@example.com", "oldpass123").value("token").toString();
        const auto login = [&](const QString &pw) {
            return svc.post("/api/auth/email/login", {{"email", "end@example.com"}, {"password", pw}});
        };
        const QString second = login("oldpass123").json().value("token").toString();
        const QString code = svc.post("/api/pairings", {}, second).json().value("code").toString();
        QVERIFY(!code.isEmpty());
        svc.post("/api/auth/email/request-reset", {{"email", "end@example.com"}});
        const QString link = linkOf(svc, "reset", "end@example.com");
        const ServiceFixture::Headers form{{"content-type", "application/x-www-form-urlencoded"}};
        QCOMPARE(svc.request("POST", link, "password=newpass123", form).status, 200);
        expectAll401(svc, first);
        expectAll401(svc, second);
        // 404 is the answer for an unknown code; a spent or expired one gets 410, as the pairing
        // test below shows.
        QCOMPARE(svc.post("/api/pairings/redeem", {{"code", code}}).status, 404); // a code made before it is gone too
        const auto again = login("newpass123");
        QCOMPARE(again.status, 200);
        QCOMPARE(svc.get("/api/auth/me", again.json().value("token").toString()).status, 200);
    }

    // Three mails are waiting before the first link is opened: the confirmation from registration,
    // the one from resend, and the reset. Using one confirmation link removes both confirmations,
    // which leaves only the reset until its time is up.
    void outboxKeepsOnlyLinksThatStillWork()
    {
        ServiceFixture svc;
        const QString token = registerEmail(svc, "box@example.com").value("token").toString();
        QCOMPARE(svc.post("/api/auth/email/resend", {}, token).status, 200); // a second confirmation link
        svc.post("/api/auth/email/request-reset", {{"email", "box@example.com"}});
        QCOMPARE(svc.outbox().size(), 3);
        QCOMPARE(svc.get(linkOf(svc, "verify", "box@example.com")).status, 200);
        // Confirmed: no confirmation link is left, neither in the mailbox nor at rest.
        QCOMPARE(svc.outbox().size(), 1);
        // Looks into the table itself, not just at the outbox answer. Comparing with the text "0"
        // also catches a failed query, which would give an empty string.
        QCOMPARE(storeValue(svc, "SELECT count(*) FROM outbox WHERE kind = 'verify'"), QString("0"));
        svc.advanceClock(3601); // the reset link's hour
        QVERIFY(svc.outbox().isEmpty());
        QCOMPARE(rowCount(svc, "outbox"), 0);
    }

    // The rows separate counting characters from counting bytes, and blanks from letters. U+00E9
    // takes two bytes in UTF-8, so seven of them would pass a limit of eight if bytes were
    // counted.
    void passwordRuleCountsCharacters_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("status");
        QTest::newRow("seven characters in fourteen bytes") << QString(7, QChar(0xE9)) << 400;
        QTest::newRow("eight characters") << QString(8, QChar(0xE9)) << 200;
        QTest::newRow("only spaces") << QString(8, ' ') << 400;
        // U+3000 is a space outside ASCII, so a check for the ordinary space character alone would
        // let this password through.
        QTest::newRow("only wide spaces") << QString(8, QChar(0x3000)) << 400;
        // Nine characters as typed but five once trimmed ("ab cd"). The 200 shows that outer
        // spaces count towards the length, as long as something other than blanks is there.
        QTest::newRow("spaces around letters") << QString("  ab cd  ") << 200;
    }
    // Tries the row's password in both places where one can be set. The second account is
    // registered with the default password, so there is a reset link to use even in rows whose
    // password is refused.
    void passwordRuleCountsCharacters()
    {
        QFETCH(QString, password);
        QFETCH(int, status);
        ServiceFixture svc;
        QCOMPARE(svc.post("/api/auth/email/register", {{"email", "rule@example.com"}, {"password", password}}).status, status);
        // The reset form keeps the same rule.
        registerEmail(svc, "form@example.com");
        svc.post("/api/auth/email/request-reset", {{"email", "form@example.com"}});
        const QByteArray form = "password=" + QUrl::toPercentEncoding(password);
        QCOMPARE(svc.request("POST", linkOf(svc, "reset", "form@example.com"), form,
                             {{"content-type", "application/x-www-form-urlencoded"}}).status,
                 status);
    }

    // Whole requests as raw bytes, because a QString can't carry an invalid UTF-8 byte unchanged.
    // They cover query, form body, path and JSON; percent-encoded bytes become invalid only after
    // decoding.
    void textsAreCheckedAsUtf8_data()
    {
        QTest::addColumn<QByteArray>("request");
        const QByteArray form = "Content-Type: application/x-www-form-urlencoded", json = "Content-Type: application/json";
        QTest::newRow("browser start") << httpRequest("GET", "/api/auth/oauth/google/start?platform=%FF&deviceUid=d");
        QTest::newRow("browser finish") << httpRequest("POST", "/api/auth/oauth/google/finish", "nonce=n&email=a%FF%40b.cd", {form});
        // C3 opens a two-byte character, but the text ends there, so the sequence is incomplete.
        QTest::newRow("confirmation link") << httpRequest("GET", "/verify?t=%C3");
        QTest::newRow("reset form") << httpRequest("POST", "/reset?t=x", "password=abcdefg%FF", {form});
        QTest::newRow("address") << httpRequest("GET", "/api/shares/%FF%FE");
        QTest::newRow("JSON with an invalid byte") << httpRequest("POST", "/api/auth/device", "{\"platform\":\"w\xFF\"}", {json});
        // The request itself is pure ASCII: the raw string literal sends the escape as written.
        // The fault appears only once the JSON escape is decoded, since a low surrogate with no
        // high one before it is no character.
        QTest::newRow("JSON with a lone surrogate")
            << httpRequest("POST", "/api/auth/email/login", R"({"email":"\udc00@b.cd","password":"letters123"})", {json});
    }
    void textsAreCheckedAsUtf8()
    {
        QFETCH(QByteArray, request);
        // The provider has to be set up, because a provider the service doesn't know answers 404
        // instead of the 400 wanted here.
        ServiceFixture svc(ServiceFixture::Options{true, {"--oauth-provider", "google:Google"}});
        RawConnection c(svc.port());
        c.send(request);
        QCOMPARE(c.answer().status, 400);
        // The refusal must come before anything is written: neither a nonce nor a device may be
        // left behind.
        QCOMPARE(rowCount(svc, "oauth_nonces") + rowCount(svc, "devices"), 0);
        QCOMPARE(svc.get("/version.json").status, 200);
    }

    // A platform name that is too long is shortened, not refused. The "a" and 15 two-byte
    // characters make 31 bytes; a 16th would need bytes 32 and 33, so the cut falls one byte below
    // the limit of 32.
    void platformIsCutBetweenCharacters()
    {
        ServiceFixture svc;
        const QString platform = "a" + QString(20, QChar(0xE9)); // 41 bytes; 32 would end inside a character
        const QString token = svc.post("/api/auth/device", {{"platform", platform}}).json().value("token").toString();
        const auto me = svc.get("/api/auth/me", token);
        QCOMPARE(me.status, 200);
        QCOMPARE(me.json().value("devices").toArray().at(0).toObject().value("platform").toString(),
                 "a" + QString(15, QChar(0xE9)));
    }

    // Plants invalid text straight in the file, as the service refuses such bytes when they arrive
    // in a request. The answer must still be valid JSON, with U+FFFD in place of the bad byte.
    void storedInvalidBytesAreMendedWhenRead()
    {
        ServiceFixture svc;
        const QJsonObject anon = svc.newDeviceAccount();
        // The cast changes only the type from blob to text and leaves the bytes as they are. With
        // no WHERE it touches each device row; the test has made just one.
        QVERIFY(storeExec(svc, "UPDATE devices SET platform = CAST(x'77696eff' AS TEXT)"));
        const auto me = svc.get("/api/auth/me", anon.value("token").toString());
        QCOMPARE(me.status, 200);
        QCOMPARE(me.json().value("devices").toArray().at(0).toObject().value("platform").toString(),
                 QString("win") + QChar(0xFFFD));
    }

    // Ten misses use up the allowance. The eleventh try is refused even with the right password,
    // so the limit is checked ahead of the password; 61 seconds later the same login works.
    void loginMissesAreRateLimited()
    {
        ServiceFixture svc;
        registerEmail(svc, "limit@example.com", "right1234");
        auto login = [&](const QString &pw) {
            return svc.post("/api/auth/email/login", {{"email", "limit@example.com"}, {"password", pw}}).status;
        };
        for (int i = 0; i < 10; ++i)
            QCOMPARE(login("wrong1234"), 401);
        QCOMPARE(login("right1234"), 429);
        QVERIFY(svc.post("/api/auth/email/login", {{"email", "limit@example.com"}, {"password", "x"}}).json().contains("error"));
        svc.advanceClock(61);
        QCOMPARE(login("right1234"), 200);
    }

    // Follows a whole browser sign-in: a ticket drawn with the device account's token, the start
    // page, the form, and the redirect that hands the session to the app. Afterwards it replays
    // the nonce and the ticket.
    void browserSignInEndsInTheAppLink()
    {
        ServiceFixture svc(ServiceFixture::Options{true, {"--oauth-provider", "google:Google", "--oauth-provider", "line:LINE"}});
        const QJsonArray providers = svc.get("/api/auth/providers").json().value("providers").toArray();
        QCOMPARE(providers.size(), 2);
        QCOMPARE(providers[0].toObject().value("id").toString(), QString("google"));
        QCOMPARE(providers[1].toObject().value("label").toString(), QString("LINE"));
        QCOMPARE(svc.get("/api/auth/oauth/apple/start?platform=windows").status, 404);

        const QJsonObject anon = svc.newDeviceAccount();
        const QString ticket = svc.post("/api/auth/carry-over", {}, anon.value("token").toString()).json().value("ticket").toString();
        QCOMPARE(ticket.size(), 43);
        const auto done = finishBrowserSignIn(svc, "google", ticketQuery(anon, ticket), "kid@example.com");
        QCOMPARE(done.status, 302);
        // The result travels in the redirect's address: a link with the app's own scheme whose
        // query holds the ids and a working token. Equal ids mean that the device account itself
        // was signed in, not a new one.
        const QUrl link(QString::fromUtf8(done.header("location")));
        QCOMPARE(link.scheme(), QString("palvo"));
        QCOMPARE(link.host(), QString("auth"));
        const QUrlQuery result(link);
        QCOMPARE(result.queryItemValue("userUid"), anon.value("userUid").toString());
        QCOMPARE(result.queryItemValue("deviceUid"), anon.value("deviceUid").toString());
        const QJsonObject me = svc.get("/api/auth/me", result.queryItemValue("token")).json();
        QCOMPARE(me.value("provider").toString(), QString("google"));
        QCOMPARE(me.value("email").toString(), QString("kid@example.com"));
        // The count of 1 is taken after the sign-in, so a spent ticket's row stays in the table.
        QCOMPARE(storeValue(svc, "SELECT count(*) FROM carry_tickets WHERE hash = ?",
                            QCryptographicHash::hash(ticket.toUtf8(), QCryptographicHash::Sha256).toHex()),
                 QString("1")); // kept only as its hash
        // The same nonce again, and the same ticket again: both spent.
        const ServiceFixture::Headers form{{"content-type", "application/x-www-form-urlencoded"}};
        QCOMPARE(svc.request("POST", "/api/auth/oauth/google/finish", m_lastForm, form).status, 400);
        // A spent ticket is turned away at the start with 400, before any form is shown.
        QCOMPARE(svc.get("/api/auth/oauth/google/start?" + ticketQuery(anon, ticket)).status, 400);
    }

    // Each start names the ids of "anon"; only the ticket varies. Where the start is refused, the
    // carried column stays empty, as the test ends before it would be read.
    void browserSignInCarriesOverOnlyWithATicket_data()
    {
        QTest::addColumn<QString>("ticketOf"); // whose ticket the start carries beside the ids of "anon"
        QTest::addColumn<qint64>("waitSec");   // between the ticket and the start
        QTest::addColumn<int>("startStatus");
        QTest::addColumn<QString>("carried");  // the account the sign-in lands on
        QTest::newRow("its own ticket") << "anon" << qint64(0) << 200 << "anon";
        QTest::newRow("the two ids alone") << "none" << qint64(0) << 200 << "new";
        QTest::newRow("another account's ticket: the ticket holds, not the ids") << "other" << qint64(0) << 200 << "other";
        QTest::newRow("an expired ticket") << "anon" << qint64(601) << 400 << "";
        QTest::newRow("a made-up ticket") << "made-up" << qint64(0) << 400 << "";
    }
    // Works out which account the sign-in lands on by comparing the userUid in the redirect with
    // both device accounts. For "new" both comparisons must be false.
    void browserSignInCarriesOverOnlyWithATicket()
    {
        QFETCH(QString, ticketOf);
        QFETCH(qint64, waitSec);
        QFETCH(int, startStatus);
        QFETCH(QString, carried);
        ServiceFixture svc(ServiceFixture::Options{true, {"--oauth-provider", "google:Google"}});
        const QJsonObject anon = svc.newDeviceAccount();
        const QJsonObject other = svc.newDeviceAccount();
        const QString holder = (ticketOf == "other" ? other : anon).value("token").toString();
        // Drawn in every row, even where it is then dropped or replaced. So in the "none" row a
        // valid ticket is outstanding, and the ids still carry nothing because it wasn't
        // presented.
        QString ticket = svc.post("/api/auth/carry-over", {}, holder).json().value("ticket").toString();
        if (ticketOf == "none")
            ticket.clear();
        else if (ticketOf == "made-up")
            ticket = QString(43, 'B');
        // Must come after the ticket is drawn and before the start, so that only the ticket ages:
        // 601 seconds is one more than ten minutes.
        svc.advanceClock(waitSec);
        QUrlQuery q{{"platform", "windows"}, {"anonymousUid", anon.value("userUid").toString()},
                    {"deviceUid", anon.value("deviceUid").toString()}};
        if (!ticket.isEmpty())
            q.addQueryItem("ticket", ticket);
        const auto page = svc.get("/api/auth/oauth/google/start?" + q.toString(QUrl::FullyEncoded));
        QCOMPARE(page.status, startStatus);
        if (startStatus != 200)
            return;
        // Opens the start page a second time with the same ticket, which works because showing the
        // page doesn't spend it.
        const auto done = finishBrowserSignIn(svc, "google", q.toString(QUrl::FullyEncoded), "new@example.com");
        QCOMPARE(done.status, 302);
        const QString uid = QUrlQuery(QUrl(QString::fromUtf8(done.header("location")))).queryItemValue("userUid");
        QCOMPARE(uid == anon.value("userUid").toString(), carried == "anon");
        QCOMPARE(uid == other.value("userUid").toString(), carried == "other");
    }

    // The token of an e-mail account is valid, so the refusal is a 409 about the kind of account;
    // without a token the answer is 401.
    void carryOverTicketsAreForDeviceAccountsOnly()
    {
        ServiceFixture svc;
        const QString signedIn = registerEmail(svc, "ticket@example.com").value("token").toString();
        QCOMPARE(svc.post("/api/auth/carry-over", {}, signedIn).status, 409);
        QCOMPARE(svc.post("/api/auth/carry-over", {}, QString()).status, 401);
    }

    // Registration and login each add a device, so the account has two. Revoking one from the
    // other must end its token and take it off the list, and leave the caller's own session
    // working.
    void revokedDeviceLosesItsTokens()
    {
        ServiceFixture svc;
        const QJsonObject phone = registerEmail(svc, "two@example.com");
        const QJsonObject pc = svc.post("/api/auth/email/login", {{"email", "two@example.com"}, {"password", "letters123"}}).json();
        const QString pcToken = pc.value("token").toString();
        QCOMPARE(svc.get("/api/auth/me", pcToken).json().value("devices").toArray().size(), 2);

        const QString stranger = svc.newDeviceAccount().value("token").toString();
        // An account that doesn't own the device gets 404, as though the id didn't exist.
        QCOMPARE(svc.post("/api/devices/" + pc.value("deviceUid").toString() + "/revoke", {}, stranger).status, 404);
        QCOMPARE(svc.post("/api/devices/" + pc.value("deviceUid").toString() + "/revoke", {}, phone.value("token").toString()).status, 200);
        expectAll401(svc, pcToken);
        const QJsonArray left = svc.get("/api/auth/me", phone.value("token").toString()).json().value("devices").toArray();
        QCOMPARE(left.size(), 1);
        QCOMPARE(left[0].toObject().value("deviceUid"), phone.value("deviceUid"));
    }

    // Checks the form of the codes, one redemption, and the two ways a code ends: by use and by
    // time.
    void pairingCodesAreShortLivedAndSingleUse()
    {
        ServiceFixture svc;
        const QJsonObject owner = registerEmail(svc, "pair@example.com");
        const QString token = owner.value("token").toString();
        // Eight characters from 24 letters and 8 digits; I, O, 0 and 1 are left out because they
        // are easily misread. One code could lack a stray character by chance, so twenty are
        // tried.
        const QRegularExpression alphabet("^[A-HJ-NP-Z2-9]{8}$");
        for (int i = 0; i < 20; ++i)
            QVERIFY(alphabet.match(svc.post("/api/pairings", {{"ttlSec", 600}}, token).json().value("code").toString()).hasMatch());

        const QString code = svc.post("/api/pairings", {{"ttlSec", 600}}, token).json().value("code").toString();
        // Typed in lower case on purpose: codes are accepted whatever their case.
        const auto joined = svc.post("/api/pairings/redeem", {{"code", code.toLower()}, {"platform", "android"}});
        QCOMPARE(joined.status, 200);
        QCOMPARE(joined.json().value("userUid"), owner.value("userUid"));
        QCOMPARE(joined.json().value("email").toString(), QString("pair@example.com"));
        QCOMPARE(svc.get("/api/auth/me", joined.json().value("token").toString()).json().value("devices").toArray().size(), 2);
        QCOMPARE(svc.post("/api/pairings/redeem", {{"code", code}, {"platform", "android"}}).status, 410);

        // Asks for more than the cap and for less. The short wish is kept, so that code is dead
        // after 31 seconds; the long one is cut to 600.
        const QString longAsked = svc.post("/api/pairings", {{"ttlSec", 5000}}, token).json().value("code").toString();
        const QString shortAsked = svc.post("/api/pairings", {{"ttlSec", 30}}, token).json().value("code").toString();
        svc.advanceClock(31);
        QCOMPARE(svc.post("/api/pairings/redeem", {{"code", shortAsked}}).status, 410);
        svc.advanceClock(570); // 601 s in all: longer than the 600 s cap
        QCOMPARE(svc.post("/api/pairings/redeem", {{"code", longAsked}}).status, 410);
    }

    // Wrong codes count towards a limit as wrong passwords do. The right code is refused with 429
    // after ten misses but isn't spent by that, so it can still be redeemed 61 seconds later.
    void pairingMissesAreRateLimited()
    {
        ServiceFixture svc;
        const QString token = registerEmail(svc, "miss@example.com").value("token").toString();
        const QString code = svc.post("/api/pairings", {}, token).json().value("code").toString();
        for (int i = 0; i < 10; ++i)
            QCOMPARE(svc.post("/api/pairings/redeem", {{"code", "ZZZZZZZZ"}}).status, 404);
        QCOMPARE(svc.post("/api/pairings/redeem", {{"code", code}}).status, 429);
        svc.advanceClock(61);
        QCOMPARE(svc.post("/api/pairings/redeem", {{"code", code}}).status, 200);
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The .moc include has to follow
// the class, because a Q_OBJECT class defined in a .cpp file needs its generated code in the same
// file.
QTEST_GUILESS_MAIN(ServiceAccountsTest)
#include "tst_service_accounts.moc"
