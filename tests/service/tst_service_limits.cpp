// Rate limits and the cost of a sign-in, as guessers from one or many addresses meet them.
#include "service_test_util.h"

#include <QRegularExpression>
#include <QUrlQuery>
#include <QtTest>

#include <memory>
#include <vector>

using namespace ServiceTest;

namespace {

// Returns the reply's JSON without checking the status, so a refused registration shows only in
// what the caller tests next.
QJsonObject registerEmail(ServiceFixture &svc, const QString &email, const QString &password = "letters123")
{
    return svc.post("/api/auth/email/register", {{"email", email}, {"password", password}, {"platform", "windows"}}).json();
}

// Counts the answers of each status.
QMap<int, int> statuses(const QList<int> &all)
{
    // operator[] starts a status not met before at 0. Readers use value(), which gives 0 for a
    // status that never came.
    QMap<int, int> out;
    for (int s : all)
        ++out[s];
    return out;
}

// The browser's part of a sign-in: the start page, then its form with the e-mail address.
int browserSignIn(ServiceFixture &svc, const QString &email)
{
    // The form is accepted with the nonce of a start page, so the page is fetched first and the
    // nonce cut out of its HTML. Without a match the result is 0, which no HTTP status equals, so
    // a caller's comparison fails.
    const auto page = svc.get("/api/auth/oauth/google/start?platform=windows");
    const auto m = QRegularExpression("name=\"nonce\" value=\"([^\"]+)\"").match(QString::fromUtf8(page.body));
    if (!m.hasMatch())
        return 0;
    // The address is percent-encoded because a form body gives characters such as "+" and "&" a
    // meaning of their own.
    return svc.request("POST", "/api/auth/oauth/google/finish",
                       "nonce=" + m.captured(1).toUtf8() + "&email=" + QUrl::toPercentEncoding(email),
                       {{"content-type", "application/x-www-form-urlencoded"}})
        .status;
}

} // namespace

// Drives the service past its limits on sign-ins, pairing codes and registrations. Different
// 127.0.0.x source addresses play different clients, through RawConnection, which also lets many
// requests be in flight at once. Every test starts its own service, so counters begin empty, and
// waits are passed by moving the service's clock with advanceClock, not by sleeping.
class ServiceLimitsTest : public QObject {
    Q_OBJECT

private slots:
    void loginCostsAHashWhateverTheAddress_data()
    {
        QTest::addColumn<QString>("email");
        QTest::newRow("unknown address") << "nobody@example.com";
        QTest::newRow("account without a password") << "browser@example.com";
    }
    void loginCostsAHashWhateverTheAddress()
    {
        // One hash takes 64 MiB: a service that hashed peaks that much above where it was.
        QFETCH(QString, email);
        // The provider option is there for the second row, whose account is created by a browser
        // sign-in and so has no password.
        ServiceFixture svc(ServiceFixture::Options{true, {"--oauth-provider", "google:Google"}});
        if (email.startsWith("browser"))
            QCOMPARE(browserSignIn(svc, email), 302);
        // Read after the browser sign-in, so that only the login's own growth is measured. Both
        // rows must get the same 401, and the growth must pass 32 MiB, half of one hash, which
        // leaves room for memory that was already in use.
        const qint64 before = memoryKb(svc.pid());
        QCOMPARE(svc.post("/api/auth/email/login", {{"email", email}, {"password", "letters123"}}).status, 401);
        const qint64 grown = memoryKb(svc.pid()) - before;
        QVERIFY2(grown > 32 * 1024, qPrintable(QString("the peak grew by %1 KiB only").arg(grown)));
    }

    void accountGuessesFromManyAddressesSlowDown()
    {
        ServiceFixture svc;
        registerEmail(svc, "owner@example.com", "right1234");
        // Opens a new connection per try from the given loopback address, so the service sees a
        // different client for each value of from.
        const auto login = [&](const char *from, const char *pw) {
            RawConnection c(svc.port(), from);
            c.send(httpRequest("POST", "/api/auth/email/login",
                               QJsonDocument(QJsonObject{{"email", "owner@example.com"}, {"password", pw}}).toJson(),
                               {"Content-Type: application/json"}));
            return c.answer();
        };
        const char *guessers[] = {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5", "127.0.0.6",
                                  "127.0.0.7", "127.0.0.8", "127.0.0.9", "127.0.0.10", "127.0.0.11"};
        // Ten misses from ten addresses, all answered 401. The next one is held although its
        // address has missed only once, so the count must belong to the account.
        for (const char *from : guessers)
            QCOMPARE(login(from, "wrong1234").status, 401);
        // Each address guessed once only, but the account has had its free tries.
        const auto held = login("127.0.0.2", "wrong1234");
        QCOMPARE(held.status, 429);
        QVERIFY(held.head.toLower().contains("retry-after: "));
        // The owner, from an address that never guessed, is let in.
        QCOMPARE(login("127.0.0.50", "right1234").status, 200);
        // The wait doubles with each further miss: 15 s, then 30 s.
        svc.advanceClock(16);
        // 16 s is past the first wait of 15 s, so this guess is checked and its miss starts the 30
        // s wait. The 429 right after also shows that the owner's sign-in did not give the
        // guessers their free tries back.
        QCOMPARE(login("127.0.0.3", "wrong1234").status, 401);
        QCOMPARE(login("127.0.0.3", "wrong1234").status, 429);
        svc.advanceClock(16);
        // 16 s into the 30 s wait, so still held. After the next step it is 32 s, and the guess is
        // checked again: the try refused here did not restart the wait.
        QCOMPARE(login("127.0.0.4", "wrong1234").status, 429);
        svc.advanceClock(16);
        QCOMPARE(login("127.0.0.4", "wrong1234").status, 401);
    }

    void parallelGuessesGetNoMoreTriesThanTheLimit_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("missStatus");
        QTest::newRow("login") << "/api/auth/email/login" << 401;
        QTest::newRow("pairing code") << "/api/pairings/redeem" << 404;
    }
    void parallelGuessesGetNoMoreTriesThanTheLimit()
    {
        QFETCH(QString, path);
        QFETCH(int, missStatus);
        ServiceFixture svc;
        registerEmail(svc, "burst@example.com", "right1234");
        // One body serves both rows: the login takes the e-mail and password, the redeem route the
        // code.
        const QByteArray body = QJsonDocument(QJsonObject{{"email", "burst@example.com"}, {"password", "wrong1234"},
                                                          {"code", "ZZZZZZZZ"}}).toJson(QJsonDocument::Compact);
        std::vector<std::unique_ptr<RawConnection>> burst;
        // All 25 connections are open before the first request goes out, and all requests are sent
        // before any answer is read, so the service has them at the same time. A limit that
        // counted a miss only after checking it would let more than ten through.
        for (int i = 0; i < 25; ++i)
            burst.push_back(std::make_unique<RawConnection>(svc.port(), "127.0.0.7"));
        for (auto &c : burst)
            QVERIFY(c->send(httpRequest("POST", path.toUtf8(), body, {"Content-Type: application/json"})));
        QList<int> answers;
        for (auto &c : burst)
            answers.append(c->answer().status);
        const QMap<int, int> counted = statuses(answers);
        // Only the totals are compared, since which of the requests win is not fixed. 10 and 15
        // add up to the 25 sent, so no other status can hide among them.
        QCOMPARE(counted.value(missStatus), 10);
        QCOMPARE(counted.value(429), 15);
    }

    void registrationsAreLimitedPerAddress()
    {
        ServiceFixture svc;
        // The number makes each address new, so a refusal cannot come from an e-mail that is
        // already registered.
        const auto registerFrom = [&](const char *from, int n) {
            RawConnection c(svc.port(), from);
            c.send(httpRequest("POST", "/api/auth/email/register",
                               QJsonDocument(QJsonObject{{"email", QString("r%1@example.com").arg(n)},
                                                         {"password", "letters123"}}).toJson(),
                               {"Content-Type: application/json"}));
            return c.answer().status;
        };
        for (int i = 0; i < 20; ++i)
            QCOMPARE(registerFrom("127.0.0.3", i), 200);
        QCOMPARE(registerFrom("127.0.0.3", 20), 429);
        QCOMPARE(registerFrom("127.0.0.4", 21), 200);
        // One second more than an hour, after which the first address may register again.
        svc.advanceClock(3601);
        QCOMPARE(registerFrom("127.0.0.3", 22), 200);
    }

};

QTEST_GUILESS_MAIN(ServiceLimitsTest)
#include "tst_service_limits.moc"
