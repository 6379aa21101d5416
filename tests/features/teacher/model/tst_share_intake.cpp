/*
 * Sends share codes through ShareIntakeRepository and checks the HTTP requests, the rows in a real
 * database, the result and the log. Real rules such as passphrases and revoked shares are tried
 * against a service started once for the run; a stub made inside a test supplies broken, huge or
 * silent answers. The init slot points the address at the service, so a test with a stub has to
 * point it elsewhere before it calls intake. Time limits run on a fake clock, while waiting for
 * the network uses real time.
 */
#include "db_test_support.h"
#include "fake_clock.h"
#include "service_fixture.h"
#include "video_site_stub.h"

#include "features/teacher/model/share_intake_message.h"
#include "features/teacher/model/share_intake_repository.h"
#include "l10n/app_localizations.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

namespace {

// Global because a Qt message handler is a plain function and can carry no object. The init slot
// empties it, so a test sees its own lines only.
QStringList g_log;

// Messages are collected and not printed, which is why the checks on the log pass the lines along
// as their failure text.
void collectLog(QtMsgType, const QMessageLogContext &, const QString &message) { g_log << message; }

// Network answers come on the real event loop; a long manifest takes a while to write.
template<typename T>
T awaitLong(QFuture<T> future, int ms = 60000)
{
    // Real time, not the fake clock: the network does not wait for a clock that only moves by
    // hand.
    QDeadlineTimer deadline(ms);
    while (!future.isFinished() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    if (!future.isFinished()) {
        // qFail() records the failure but does not leave the test, so a default value is returned
        // and the caller runs on with it.
        QTest::qFail("future did not finish", __FILE__, __LINE__);
        return T();
    }
    return future.result();
}

// Gives a result one word for the tables. The order matters: success and a missing passphrase are
// told apart before the failure is read. "none" is a result that failed without a failure value,
// which is what a failed write gives.
QString failureName(const IntakeResult &r)
{
    if (r.ok)
        return QStringLiteral("ok");
    if (r.needsPassphrase)
        return QStringLiteral("needsPassphrase");
    if (!r.failure)
        return QStringLiteral("none");
    // Indexed by the enum's number, so the names have to stay in the order in which IntakeFailure
    // declares its values.
    static const char *names[] = {"badCode", "notFound", "offline", "stopped", "wrongPassphrase", "manifestFailed",
                                  "serverError"};
    return QString::fromLatin1(names[int(*r.failure)]);
}

QByteArray readFixture(const QString &name)
{
    // The macro is a string literal that the compiler joins with the slash.
    QFile file(QStringLiteral(PALVO_TEACHER_FIXTURES "/") + name);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

// The tables whose row counts are compared before and after a failed intake; a table that intake
// starts to write belongs in here.
const QStringList kIntakeTables{"profiles",        "playlists",        "videos",      "video_states",
                                "playlist_videos", "profile_settings", "app_settings"};

} // namespace

// The service outlives the single tests, while the database, the clock and the repository are new
// for each one. What the service remembers therefore has to be cleared by hand in init.
class TestShareIntake : public QObject
{
    Q_OBJECT

    std::unique_ptr<ServiceFixture> m_service;
    std::unique_ptr<DbFixture> m_db;
    std::unique_ptr<FakeClock> m_clock;
    std::unique_ptr<ShareIntakeRepository> m_repo;
    std::unique_ptr<AppLocalizations> m_texts;
    // Numbers the manifest files, so that two shares in one test do not overwrite each other's
    // file.
    int m_shares = 0;

    // Sets a variable for the whole process, which stays until the next call. A stub test calls
    // this after init has built the repository, so the address has to be read at intake and not at
    // construction.
    void pointAt(const QUrl &base) { qputenv("PALVO_SERVICE_URL", base.toString().toUtf8()); }

    // A share on the stand-in; its token.
    QString createShare(const QByteArray &manifest, const std::optional<QString> &passphrase = {},
                        bool revoked = false)
    {
        const QString file = m_db->dir.filePath(QStringLiteral("manifest%1.json").arg(++m_shares));
        QFile out(file);
        out.open(QIODevice::WriteOnly);
        out.write(manifest);
        // Closing flushes the buffer; otherwise the admin command could read an incomplete file.
        out.close();
        QStringList args{"share-create", "--manifest", file};
        if (passphrase)
            args << "--passphrase" << *passphrase;
        if (revoked)
            args << "--revoked";
        QByteArray printed;
        // A failed command gives an empty token.
        if (m_service->admin(args, &printed) != 0)
            return {};
        // The command prints the token with white space around it, such as the line end.
        return QString::fromUtf8(printed).trimmed();
    }

    // Reads through a connection of its own, so it sees committed rows only. Columns are joined by
    // commas and rows by semicolons, with NULL written out, as the expected texts below show.
    QString raw(const QString &sql)
    {
        RawDb db(m_db->path(), 5000);
        return db.text(sql);
    }
    // Gives entries such as "videos=5", so a failed comparison names the table that differs.
    QStringList counts()
    {
        QStringList out;
        for (const QString &table : kIntakeTables)
            out << table + QLatin1Char('=') + raw(QStringLiteral("SELECT COUNT(*) FROM ") + table);
        return out;
    }
    QStringList requestedPaths()
    {
        QStringList paths;
        for (const QJsonValue &entry : m_service->requestLog())
            paths << entry.toObject().value("path").toString();
        return paths;
    }
    const AppLocalizations &texts() const { return *m_texts; }

private Q_SLOTS:
    void initTestCase()
    {
        qInstallMessageHandler(collectLog);
        m_service = std::make_unique<ServiceFixture>();
        // Everything after this talks to the service, so a failed start is reported here with its
        // own text.
        QVERIFY2(m_service->isRunning(), qPrintable(m_service->errorText()));
        m_texts = lookupAppLocalizations(AppLocaleTag::parse(u"en"));
    }
    void init()
    {
        g_log.clear();
        pointAt(m_service->baseUrl());
        m_db = std::make_unique<DbFixture>();
        QVERIFY(m_db->open());
        m_clock = std::make_unique<FakeClock>();
        // Takes the database and the clock by reference, so both are made first, and cleanup
        // destroys the repository before them.
        m_repo = std::make_unique<ShareIntakeRepository>(*m_db->db, *m_clock);
        // Requests and injected faults of the test before would otherwise show up in this one.
        m_service->post("/api/test/log/clear");
        m_service->post("/api/test/faults/clear");
    }
    void cleanup()
    {
        m_repo.reset();
        m_clock.reset();
        m_db.reset();
    }

    // A link and a bare code follow different rules. After the join prefix or "/s/" the length is
    // free, so "ab" passes; a text on its own has to be 6 to 40 characters long. Blanks around
    // either are dropped.
    void extractToken_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("token"); // "-" for none
        QTest::newRow("join link, blanks around") << " palvo://join/ab " << "ab";
        QTest::newRow("web address, query after") << "https://example.test/s/Abc_-9?x=1" << "Abc_-9";
        QTest::newRow("fragment after") << "https://example.test/s/Abc_-9#top" << "Abc_-9";
        // The path is compared with its case, and the address as a whole does not pass as a bare
        // code either.
        QTest::newRow("capital S") << "https://example.test/S/Abc_-9" << "-";
        QTest::newRow("5 characters") << "abcde" << "-";
        QTest::newRow("6 characters") << " abcdef " << "abcdef";
        QTest::newRow("40 characters") << QString(40, 'x') << QString(40, 'x');
        QTest::newRow("41 characters") << QString(41, 'x') << "-";
        QTest::newRow("join without token") << "palvo://join/" << "-";
        QTest::newRow("empty") << "" << "-";
        QTest::newRow("blank") << "   " << "-";
        QTest::newRow("dot segments") << "a/../b" << "-";
        QTest::newRow("escaped dots") << "%2e%2e" << "-";
        // The first "/s/" is followed by a slash and yields no token, so the search has to go on
        // to the second.
        QTest::newRow("first /s/ without token, second with") << "x/s//s/tok" << "tok";
        // The join prefix counts only at the start of the text.
        QTest::newRow("join not at the start") << "see palvo://join/abcdefg1" << "-";
    }
    void extractToken()
    {
        QFETCH(QString, text);
        QFETCH(QString, token);
        const std::optional<QString> got = ShareIntakeRepository::extractToken(text);
        QCOMPARE(got.value_or(QStringLiteral("-")), token);
    }

    void extractTokenFromAVeryLongLink()
    {
        // 1 << 20 is 1048576 characters, far beyond the 40 of a bare code: a token from a link has
        // no such limit and must come back whole.
        const QString letters(1 << 20, QLatin1Char('q'));
        QCOMPARE(ShareIntakeRepository::extractToken(QStringLiteral("palvo://join/") + letters), letters);
    }

    void badCodeSendsNothing()
    {
        const IntakeResult r = awaitLong(m_repo->intake(QStringLiteral("no"), {}));
        QCOMPARE(failureName(r), QStringLiteral("badCode"));
        QCOMPARE(shareIntakeMessage(texts(), r), texts().si1());
        // The log was cleared in init, so an empty list means that the code was refused before any
        // request went out.
        QVERIFY(requestedPaths().isEmpty());
    }

    // Each row runs from the share as created, over an injected fault and earlier misses, to the
    // expected result and the requests that led to it.
    void againstTheService_data()
    {
        QTest::addColumn<QString>("sharePassphrase"); // "-": none
        QTest::addColumn<bool>("revoked");
        QTest::addColumn<QString>("faultOn");         // "info", "manifest" or ""
        QTest::addColumn<int>("faultStatus");
        QTest::addColumn<int>("missesFirst");         // wrong passphrases sent before
        QTest::addColumn<QString>("given");           // "-": none
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<bool>("manifestAsked");
        QTest::addColumn<QString>("hashSent");        // "***" masked, "" none

        QTest::newRow("open share") << "-" << false << "" << 0 << 0 << "-" << "ok" << "" << true << "";
        // The share asks for no passphrase, so the one given is not sent, not even as a hash.
        QTest::newRow("open share, passphrase given anyway")
            << "-" << false << "" << 0 << 0 << "extra" << "ok" << "" << true << "";
        // Not an injected fault: the test uses a token that was never created.
        QTest::newRow("unknown share") << "-" << false << "unknown" << 0 << 0 << "-" << "notFound" << "" << false << "";
        QTest::newRow("info 500") << "-" << false << "info" << 500 << 0 << "-" << "serverError" << "500" << false << "";
        // A redirect is reported with its status, not followed.
        QTest::newRow("info 302") << "-" << false << "info" << 302 << 0 << "-" << "serverError" << "302" << false << "";
        // Being revoked comes first: the user is not asked for a passphrase that could not help.
        QTest::newRow("revoked with passphrase")
            << "pw" << true << "" << 0 << 0 << "-" << "stopped" << "" << false << "";
        QTest::newRow("passphrase needed, none")
            << "pw" << false << "" << 0 << 0 << "-" << "needsPassphrase" << "" << false << "";
        // An empty passphrase counts as none, so the manifest is not asked for with the hash of
        // nothing.
        QTest::newRow("passphrase needed, empty")
            << "pw" << false << "" << 0 << 0 << "" << "needsPassphrase" << "" << false << "";
        QTest::newRow("wrong passphrase")
            << "pw" << false << "" << 0 << 0 << "nope" << "wrongPassphrase" << "" << true << "***";
        QTest::newRow("right passphrase") << "abc" << false << "" << 0 << 0 << "abc" << "ok" << "" << true << "***";
        // After ten wrong attempts even the right passphrase is turned down with 429, and the
        // status ends up in the detail.
        QTest::newRow("too many misses")
            << "pw" << false << "" << 0 << 10 << "pw" << "manifestFailed" << "429" << true << "***";
        // A 404 means "not found" only for the info request; for the manifest it is a failed
        // download with its status.
        QTest::newRow("manifest 404")
            << "-" << false << "manifest" << 404 << 0 << "-" << "manifestFailed" << "404" << true << "";
    }
    void againstTheService()
    {
        QFETCH(QString, sharePassphrase);
        QFETCH(bool, revoked);
        QFETCH(QString, faultOn);
        QFETCH(int, faultStatus);
        QFETCH(int, missesFirst);
        QFETCH(QString, given);
        QFETCH(QString, outcome);
        QFETCH(QString, detail);
        QFETCH(bool, manifestAsked);
        QFETCH(QString, hashSent);

        const QString token =
            faultOn == "unknown"
                ? QStringLiteral("NoSuchShare")
                : createShare(R"({"profileName": "Lesson"})",
                              sharePassphrase == "-" ? std::nullopt : std::optional<QString>(sharePassphrase),
                              revoked);
        QVERIFY(!token.isEmpty());
        // These misses have to be real attempts, since the service itself counts them.
        for (int i = 0; i < missesFirst; ++i)
            QCOMPARE(awaitLong(m_repo->intake(token, QStringLiteral("wrong"))).failure,
                     std::optional(IntakeFailure::wrongPassphrase));
        // Cleared after the misses, so the log below holds the requests of the last intake only.
        m_service->post("/api/test/log/clear");
        // The fault applies to one path and one request, so the other request of the same intake
        // is answered normally.
        if (faultOn == "info" || faultOn == "manifest")
            m_service->injectFault(faultOn == "info" ? "/api/shares/" + token : "/api/shares/" + token + "/manifest",
                                   {{"status", faultStatus}, {"count", 1}});
        // Taken after the misses and just before the intake under test.
        const QStringList before = counts();

        const IntakeResult r = awaitLong(
            m_repo->intake(QStringLiteral("palvo://join/") + token,
                           given == "-" ? std::nullopt : std::optional<QString>(given)));

        QCOMPARE(failureName(r), outcome);
        QCOMPARE(r.detail.value_or(QString()), detail);
        // A profile id is present exactly when the intake succeeded.
        QCOMPARE(r.profileId.has_value(), r.ok);
        const QJsonArray log = m_service->requestLog();
        QStringList paths;
        QString hash;
        for (const QJsonValue &entry : log) {
            const QJsonObject o = entry.toObject();
            paths << o.value("path").toString();
            QVERIFY2(!o.value("headers").toObject().contains("authorization"), "no bearer on share requests");
            if (o.value("path").toString().endsWith("/manifest"))
                hash = o.value("headers").toObject().value("x-passphrase-hash").toString();
        }
        // The info request has to come first, because its answer decides whether the manifest is
        // asked for at all.
        QCOMPARE(paths.first(), "/api/shares/" + token);
        QCOMPARE(paths.contains("/api/shares/" + token + "/manifest"), manifestAsked);
        // The service masks this header in its log, so only its presence can be checked here; the
        // value itself is compared further down with a stub.
        QCOMPARE(hash, hashSent);
        if (!r.ok)
            QCOMPARE(counts(), before);
        if (outcome == "serverError")
            QCOMPARE(shareIntakeMessage(texts(), r), texts().si7() + " (" + detail + ")");
        // Neither the token nor the passphrase may reach the log.
        for (const QString &line : std::as_const(g_log)) {
            QVERIFY2(!line.contains(token), qPrintable(line));
            // Very short values such as "pw" or the "-" for none could turn up in an ordinary line
            // by chance, so they are not searched for.
            if (given.size() > 2)
                QVERIFY2(!line.contains(given), qPrintable(line));
        }
    }

    // Bodies the service never sends, and an address that refuses.
    void infoWithoutAnObject_data()
    {
        QTest::addColumn<QByteArray>("body"); // empty: nothing listens
        QTest::newRow("list") << QByteArray("[]");
        QTest::newRow("null") << QByteArray("null");
        QTest::newRow("not JSON") << QByteArray("x");
        QTest::newRow("refused") << QByteArray();
    }
    void infoWithoutAnObject()
    {
        QFETCH(QByteArray, body);
        VideoSiteStub stub;
        if (body.isEmpty()) {
            QTcpServer closed;
            // Port 0 lets the system pick a free port. Closing the server again leaves an address
            // where a connection is refused.
            closed.listen(QHostAddress::LocalHost, 0);
            const quint16 port = closed.serverPort();
            closed.close();
            pointAt(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port)));
        } else {
            stub.paths.insert("/api/shares/tok123", StubAnswer{200, body});
            pointAt(stub.url());
        }
        const IntakeResult r = awaitLong(m_repo->intake(QStringLiteral("tok123"), {}));
        // An answer with status 200 that is not a JSON object is treated like no answer at all.
        QCOMPARE(failureName(r), QStringLiteral("offline"));
        QVERIFY(!r.detail);
        // Without usable info the intake stops and does not go on to the manifest.
        QCOMPARE(stub.count("/api/shares/tok123/manifest"), 0);
        // Exactly one line tells of the failure, and the check after it makes sure that line
        // leaves out the token.
        QVERIFY2(g_log.filter("[ShareIntake] info fetch failed: ").size() == 1, qPrintable(g_log.join('\n')));
        QVERIFY2(g_log.filter("tok123").isEmpty(), qPrintable(g_log.join('\n')));
    }

    // The caller gets the same outcome as for a connection that is refused, not one of its own.
    void plainHttpAwayFromThisMachineIsNeverAsked()
    {
        pointAt(QUrl(QStringLiteral("http://example.test")));
        const IntakeResult r = awaitLong(m_repo->intake(QStringLiteral("tok123"), {}));
        QCOMPARE(failureName(r), QStringLiteral("offline"));
    }

    void onlyJsonTrueCountsAndTheHashIsLowercaseHex_data()
    {
        QTest::addColumn<QByteArray>("info");
        QTest::addColumn<QString>("header"); // the passphrase header sent, "" none
        // Were text taken for true, this share would end as revoked. As it stands the intake
        // succeeds and sends no passphrase header.
        QTest::newRow("texts, not true")
            << QByteArray(R"({"revoked": "true", "hasPassphrase": "true"})") << QString();
        // The expected header is the hash of "abc", the passphrase that the test gives in both
        // rows.
        QTest::newRow("passphrase") << QByteArray(R"({"revoked": false, "hasPassphrase": true})")
                                    << "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
    }
    void onlyJsonTrueCountsAndTheHashIsLowercaseHex()
    {
        QFETCH(QByteArray, info);
        QFETCH(QString, header);
        VideoSiteStub stub;
        stub.paths.insert("/api/shares/tok123", StubAnswer{200, info});
        stub.paths.insert("/api/shares/tok123/manifest", StubAnswer{200, "{}"});
        pointAt(stub.url());
        const IntakeResult r = awaitLong(m_repo->intake(QStringLiteral("tok123"), QStringLiteral("abc")));
        QVERIFY(r.ok);
        // One info request and one manifest request; the header is read from the second.
        QCOMPARE(stub.heads.size(), 2);
        QCOMPARE(QString::fromLatin1(stub.heads.at(1).headers.value("x-passphrase-hash")), header);
        // Looks for the start of the hash as well as the passphrase itself, since either would
        // give something away.
        for (const QString &line : std::as_const(g_log))
            QVERIFY2(!line.contains("ba7816bf") && !line.contains("abc"), qPrintable(line));
    }

    // Info has 8 seconds and the manifest 12, and running out of time gives a different outcome
    // for each.
    void timeOuts_data()
    {
        QTest::addColumn<bool>("infoAnswers");
        QTest::addColumn<int>("limitMs");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("info") << false << 8000 << "offline";
        QTest::newRow("manifest") << true << 12000 << "manifestFailed";
    }
    void timeOuts()
    {
        QFETCH(bool, infoAnswers);
        QFETCH(int, limitMs);
        QFETCH(QString, outcome);
        VideoSiteStub stub;
        // A silent answer keeps the connection open without a reply, so only the time-out can end
        // the request.
        stub.paths.insert("/api/shares/tok123", infoAnswers ? StubAnswer{200, "{}"} : StubAnswer{.silent = true});
        stub.paths.insert("/api/shares/tok123/manifest", StubAnswer{.silent = true});
        pointAt(stub.url());
        QFuture<IntakeResult> running = m_repo->intake(QStringLiteral("tok123"), {});
        const int requests = infoAnswers ? 2 : 1;
        // The clock may move only after the request in question has reached the stub. Moved
        // sooner, it would run before that request's time-out was set, and the limit would be
        // measured from the wrong moment.
        QTRY_COMPARE_WITH_TIMEOUT(stub.requests.size(), requests, 30000);
        // Stops 1 ms short of the limit, where the intake still has to be running; the last
        // millisecond below ends it.
        m_clock->advanceMs(limitMs - 1);
        // The time-out is still the clock's next timer, 1 ms ahead: it has not fired.
        QCOMPARE(m_clock->nextDueUs(), std::optional<qint64>(m_clock->nowUs() + 1000));
        QVERIFY(!running.isFinished());
        m_clock->advanceMs(1);
        const IntakeResult r = awaitLong(running);
        QCOMPARE(failureName(r), outcome);
        // The detail carries an HTTP status, and here none was received.
        QVERIFY(!r.detail);
    }

    void emptyManifestWritesTheDefaults()
    {
        const QString token = createShare("{}");
        auto watch = m_db->db->watch(Select(m_db->db->profiles()));
        // The watch needs its first value before the intake, or the count taken next would not be
        // the starting point.
        QTRY_VERIFY(watch->hasValue());
        const int before = watch->value().size();
        const IntakeResult r = awaitLong(m_repo->intake(token, {}));
        QVERIFY(r.ok);
        const QString id = QString::number(*r.profileId);
        // Colours are stored as positive decimal numbers: 0xFFFF9C2A reads 4294941738. The cloud
        // id stays NULL, since the profile exists on this device only.
        QCOMPARE(raw("SELECT name, emoji, color, sort_order, cloud_profile_id FROM profiles WHERE id = " + id),
                 QStringLiteral("先生からのプロファイル,🎓,%1,0,NULL").arg(0xFFFF9C2Au));
        // One list is made even for a manifest without any, and it is marked as the one for
        // uncategorized videos.
        QCOMPARE(raw("SELECT name, color, sort_order, is_uncategorized FROM playlists WHERE profile_id = " + id),
                 QStringLiteral("未分類,%1,0,1").arg(0xFFC4B5A3u));
        // The token is kept under a key that ends in the new profile's id.
        QCOMPARE(raw("SELECT value FROM app_settings WHERE key = 'intake_token_" + id + "'"), token);
        // The lists hear of the new profile without a manual refresh.
        QTRY_COMPARE(watch->value().size(), before + 1);
    }

    void manifestRows()
    {
        const QString token = createShare(readFixture("lesson.json"));
        const IntakeResult r = awaitLong(m_repo->intake(token, {}));
        QVERIFY(r.ok);
        const QString id = QString::number(*r.profileId);
        // An empty emoji in the result shows that the default is not put in place of an empty
        // text.
        QCOMPARE(raw("SELECT name, emoji, color FROM profiles WHERE id = " + id),
                 QStringLiteral("Ms Sato's class,,4283215696"));
        // The uncategorized list has the lowest id, so it is written before the lists of the
        // manifest. Blanks around a name are kept.
        QCOMPARE(raw("SELECT name, color, is_uncategorized FROM playlists WHERE profile_id = " + id + " ORDER BY id"),
                 QStringLiteral("未分類,%1,1; Warm-up ,4294901760,0;Empty,%2,0;Again,%2,0")
                     .arg(0xFFC4B5A3u)
                     .arg(0xFF94D82Du));
        // "Step one" appears in two lists as two videos with the same site id: entries are not
        // merged. No row has a file path or a cloud id, and all five are marked pending.
        QCOMPARE(raw("SELECT p.name, v.kind, v.title, v.youtube_id, v.content_hash, v.duration_ms, v.file_path, "
                     "v.cloud_video_id, v.sync_state FROM playlist_videos pv JOIN playlists p ON p.id = pv.playlist_id "
                     "JOIN videos v ON v.id = pv.video_id WHERE p.profile_id = " + id + " ORDER BY v.id"),
                 QStringLiteral(" Warm-up ,youtube_embed,Step one,abcDEF12345,NULL,61000,NULL,NULL,pending;"
                                " Warm-up ,local,../../x,NULL,h1,NULL,NULL,NULL,pending;"
                                " Warm-up ,local,C:\\x,NULL,NULL,NULL,NULL,NULL,pending;"
                                "Again,youtube_embed,Step one,abcDEF12345,NULL,61000,NULL,NULL,pending;"
                                "Again,local,<b>x</b>,NULL,NULL,NULL,NULL,NULL,pending"));
        // One state row for each of the five videos.
        QCOMPARE(raw("SELECT COUNT(*) FROM video_states WHERE video_id IN (SELECT video_id FROM playlist_videos pv "
                     "JOIN playlists p ON p.id = pv.playlist_id WHERE p.profile_id = " + id + ")"),
                 QStringLiteral("5"));
        QCOMPARE(raw("SELECT key, value, scope FROM profile_settings WHERE profile_id = " + id + " ORDER BY key"),
                 QStringLiteral("loop,true,default;speed,0.75,player"));
        // Outside text is stored, never followed as a path.
        QVERIFY(!QFile::exists(m_db->dir.filePath("x")));
    }

    void theSameShareTwiceMakesTwoProfiles()
    {
        const QString token = createShare(readFixture("lesson.json"));
        const IntakeResult first = awaitLong(m_repo->intake(token, {}));
        const IntakeResult second = awaitLong(m_repo->intake(token, {}));
        QVERIFY(first.ok && second.ok);
        QVERIFY(*first.profileId != *second.profileId);
        // Each intake writes this video twice, and nothing is shared between the two profiles: 2
        // times 2 is 4.
        QCOMPARE(raw("SELECT COUNT(*) FROM videos WHERE youtube_id = 'abcDEF12345'"), QStringLiteral("4"));
        // Both profiles record the same token, which works because the key contains the profile
        // id.
        QCOMPARE(raw("SELECT key, value FROM app_settings WHERE key LIKE 'intake_token_%' ORDER BY key"),
                 QStringLiteral("intake_token_%1,%3;intake_token_%2,%3")
                     .arg(*first.profileId)
                     .arg(*second.profileId)
                     .arg(token));
    }

    // Nothing of a bad manifest remains, and the user hears that the import failed.
    void badManifests_data()
    {
        // Two stages can fail. A body that cannot be read as a JSON object is a failed manifest;
        // an object with a wrong type inside fails while it is being written and gives "none".
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("outcome"); // "none": the write failed
        QTest::newRow("truncated") << QByteArray(R"({"playlists": [{"name": "a")") << "manifestFailed";
        QTest::newRow("list") << QByteArray("[]") << "manifestFailed";
        // 33 << 20 is 34603008 letters inside otherwise valid JSON, so the size alone is the
        // reason to refuse it.
        QTest::newRow("33 MiB") << (R"({"profileName": ")" + QByteArray(33 << 20, 'a') + R"("})") << "manifestFailed";
        QTest::newRow("playlists text") << QByteArray(R"({"playlists": "x"})") << "none";
        QTest::newRow("playlist text") << QByteArray(R"({"playlists": ["x"]})") << "none";
        QTest::newRow("videos object") << QByteArray(R"({"playlists": [{"videos": {}}]})") << "none";
        // A value of the wrong type is an error, not something to convert: 5 does not become the
        // name "5".
        QTest::newRow("name number") << QByteArray(R"({"profileName": 5})") << "none";
        QTest::newRow("colour text") << QByteArray(R"({"playlists": [{"color": "red"}]})") << "none";
        QTest::newRow("duration 1e30") << QByteArray(R"({"playlists": [{"videos": [{"durationMs": 1e30}]}]})")
                                       << "none";
        // This is 2 to the power of 63, one more than the largest signed 64-bit number.
        QTest::newRow("duration beyond 64 bits")
            << QByteArray(R"({"playlists": [{"videos": [{"durationMs": 9223372036854775808}]}]})") << "none";
        QTest::newRow("settings list") << QByteArray(R"({"settings": []})") << "none";
        QTest::newRow("setting value number") << QByteArray(R"({"settings": {"a": {"value": 1}}})") << "none";
        // The fault comes after rows were inserted: they are rolled back too.
        QTest::newRow("late fault")
            << QByteArray(R"({"playlists": [{"videos": [{"title": "a"}, {"title": "b"}]}, {"videos": [{"kind": 3}]}]})")
            << "none";
    }
    void badManifests()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, outcome);
        VideoSiteStub stub;
        stub.paths.insert("/api/shares/tok123", StubAnswer{200, "{}"});
        stub.paths.insert("/api/shares/tok123/manifest", StubAnswer{200, body});
        pointAt(stub.url());
        // The new database may already hold rows, so the counts are compared with these and not
        // with zero.
        const QStringList before = counts();
        const IntakeResult r = awaitLong(m_repo->intake(QStringLiteral("tok123"), {}));
        QCOMPARE(failureName(r), outcome);
        QVERIFY(!r.detail);
        QCOMPARE(counts(), before);
        // The two stages also differ in the log line, and a failed write has its own message for
        // the user.
        if (outcome == "none") {
            QCOMPARE(shareIntakeMessage(texts(), r), texts().tea38());
            QCOMPARE(g_log.filter("[ShareIntake] persist failed: ").size(), 1);
        } else {
            QCOMPARE(g_log.filter("[ShareIntake] manifest fetch failed: ").size(), 1);
        }
        // The database still takes writes: the failed one left no transaction open.
        QVERIFY(awaitLong(m_db->db->setSetting("after", "1")).ok());
    }

    void aLargeShareIsOneTransaction()
    {
        QJsonArray videos;
        // 20000 videos make a write per row, or a notice per row, clearly visible in the count
        // below.
        for (int i = 0; i < 20000; ++i)
            videos.append(QJsonObject{{"title", QStringLiteral("Clip %1").arg(i)}, {"durationMs", i}});
        const QByteArray manifest =
            QJsonDocument(QJsonObject{{"playlists", QJsonArray{QJsonObject{{"name", "All"}, {"videos", videos}}}}})
                .toJson(QJsonDocument::Compact);
        VideoSiteStub stub;
        stub.paths.insert("/api/shares/tok123", StubAnswer{200, "{}"});
        stub.paths.insert("/api/shares/tok123/manifest", StubAnswer{200, manifest});
        pointAt(stub.url());
        auto watch = m_db->db->watch(Select(m_db->db->videos()));
        QTRY_VERIFY(watch->hasValue());
        // Attached after the first value has arrived, so that one is not counted.
        QSignalSpy changes(watch.get(), &QueryWatchBase::changed);
        // Twice the usual limit, since this intake writes far more rows than the others.
        const IntakeResult r = awaitLong(m_repo->intake(QStringLiteral("tok123"), {}), 120000);
        QVERIFY(r.ok);
        // Waits for the rows first; a count taken sooner could miss changes that are still on
        // their way.
        QTRY_COMPARE_WITH_TIMEOUT(watch->value().size(), 20000, 60000);
        QCOMPARE(changes.size(), 1); // one commit, not one per row
    }
};

// Creates a core application without a screen, which is enough for the network, timers and the
// database.
QTEST_GUILESS_MAIN(TestShareIntake)
#include "tst_share_intake.moc"
