/*
 * Checks adding a video by its link, from finding the id in the text to the stored row, playlist
 * entry, picture and user message. World joins a database fixture, a local HTTP stub, the client
 * and the adder, so a submit goes through real requests to the stub and comes back by callback.
 * Tests set the stub's answers before submitting, then read the database with raw SQL. The last
 * test calls the registrar directly, without any HTTP.
 */
#include "../../../core/db/db_test_support.h"
#include "video_site_stub.h"

#include "features/library/model/mobile_url_registrar.h"
#include "l10n/app_localizations.h"
#include "features/library/model/video_site_client.h"
#include "features/library/library_providers.h"

#include <QSignalSpy>

namespace {

// The id has eleven characters. The link adds "&t=3" after it, so extraction has to stop at the
// id's end.
const QString kId = QStringLiteral("dQw4w9WgXcQ");
const QString kLink = QStringLiteral("https://www.youtube.com/watch?v=dQw4w9WgXcQ&t=3");

} // namespace

class TestVideoSite : public QObject
{
    Q_OBJECT

    struct World
    {
        // The order of these members matters: the client's constructor takes the stub's address,
        // and the adder is built from the database and the client. Being declared last of these,
        // the adder is also destroyed before them.
        DbFixture f;
        VideoSiteStub stub;
        VideoSiteClient client;
        VideoSiteAdder adder;
        // The same path the adder is given, from which tests build the expected picture names.
        QString thumbnails;
        // mainSite replaces only the first of the client's two addresses; the second stays on the
        // stub. An empty URL means the stub serves both.
        explicit World(QUrl mainSite = {})
            : client({mainSite.isEmpty() ? stub.url() : mainSite, stub.url()}, 300),
              adder(*f.db, client, QDir(f.folders.applicationSupport()).filePath("thumbnails"), nullptr),
              thumbnails(QDir(f.folders.applicationSupport()).filePath("thumbnails"))
        {
            f.open();
        }
        QString text(const QString &sql) { return RawDb(f.path()).text(sql); }
        // Turns the adder's callback into a plain return value by running the event loop until the
        // callback has come. After ten seconds without one it returns a default-made outcome, so a
        // test cannot hang here.
        VideoSiteAddOutcome submit(const QString &link, qint64 playlist = 1)
        {
            std::optional<VideoSiteAddOutcome> out;
            adder.submit(link, playlist, [&](const VideoSiteAddOutcome &o) { out = o; });
            QDeadlineTimer deadline(10000);
            while (!out && !deadline.hasExpired())
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            return out.value_or(VideoSiteAddOutcome{});
        }
    };

private Q_SLOTS:
    void idFromLinks_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("id");
        QTest::newRow("watch") << kLink << kId;
        // Surrounding spaces, plain http and the mobile host are accepted; the "shorts" row below
        // has no scheme at all.
        QTest::newRow("mobile watch") << "  http://m.youtube.com/watch?v=dQw4w9WgXcQ " << kId;
        QTest::newRow("short") << "https://youtu.be/dQw4w9WgXcQ?si=x" << kId;
        QTest::newRow("shorts") << "youtube.com/shorts/dQw4w9WgXcQ" << kId;
        QTest::newRow("embed") << "https://www.youtube.com/embed/dQw4w9WgXcQ" << kId;
        // The v parameter counts only directly after the question mark, so this link yields no id.
        QTest::newRow("v not first") << "https://www.youtube.com/watch?feature=share&v=dQw4w9WgXcQ" << "";
        QTest::newRow("ten characters") << "https://youtu.be/dQw4w9WgXc" << "";
        QTest::newRow("invalid character") << "https://youtu.be/dQw4w9WgX!Q" << "";
        // An x stands where the dot belongs; a pattern with an unescaped dot would accept it.
        QTest::newRow("dot is literal") << "https://youtubexcom/watch?v=dQw4w9WgXcQ" << "";
    }
    void idFromLinks()
    {
        QFETCH(QString, link);
        QFETCH(QString, id);
        // A null QString equals "", so an expected "" means that no id was found.
        QCOMPARE(extractYoutubeId(link).value_or(QString()), id);
    }

    void submitOutcomes_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("silent");
        QTest::addColumn<int>("pictureStatus");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("row"); // title and whether a picture path is stored; empty: no row
        const QByteArray titled = R"({"title":"  Step by step "})";
        // The title is trimmed for the message but stored with its spaces, so the row reads as the
        // raw title, a comma and 1.
        QTest::newRow("titled") << 200 << titled << false << 200 << R"(Added "Step by step")" << "  Step by step ,1";
        // Without a title the link itself becomes the row's title.
        QTest::newRow("no title") << 200 << QByteArray("{}") << false << 200 << "Added" << kLink + ",1";
        // A missing picture does not undo the add: the message is the same, and only the path
        // stays NULL, shown as 0.
        QTest::newRow("picture missing") << 200 << titled << false << 404 << R"(Added "Step by step")" << "  Step by step ,0";
        QTest::newRow("401") << 401 << QByteArray() << false << 200 << "This video can't be added because embedding isn't allowed" << "";
        QTest::newRow("403") << 403 << QByteArray() << false << 200 << "This video can't be added because embedding isn't allowed" << "";
        QTest::newRow("404") << 404 << QByteArray() << false << 200 << "Video not found (it may be private or deleted)" << "";
        // A status without a text of its own is reported by its number.
        QTest::newRow("500") << 500 << QByteArray() << false << 200
                             << "We couldn't check that video (HTTP 500). Please try again in a moment" << "";
        // Shared by three cases: no reply at all, JSON that is not an object, and a title that is
        // not text. None of them leaves a row.
        const QString offline = "We couldn't check the video. Check your internet connection and try again";
        QTest::newRow("no answer") << 200 << titled << true << 200 << offline << "";
        QTest::newRow("not an object") << 200 << QByteArray("[1]") << false << 200 << offline << "";
        QTest::newRow("title not text") << 200 << QByteArray(R"({"title":5})") << false << 200 << offline << "";
    }
    void submitOutcomes()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, silent);
        QFETCH(int, pictureStatus);
        QFETCH(QString, message);
        QFETCH(QString, row);
        World w;
        w.stub.oembed = {status, body, silent};
        w.stub.picture.status = pictureStatus;
        // The spaces around the link must not reach the database: the "no title" case expects the
        // bare link as the title.
        const VideoSiteAddOutcome outcome = w.submit("  " + kLink + "  ");
        AppLocalizationsEn en;
        QCOMPARE(videoSiteAddMessage(en, outcome), message);
        // text() joins columns with a comma and gives an empty string when there is no row.
        QCOMPARE(w.text("SELECT title, thumbnail_path IS NOT NULL FROM videos"), row);
        QCOMPARE(w.text("SELECT COUNT(*) FROM playlist_videos"), row.isEmpty() ? "0" : "1");
        // The site is asked about a watch address rebuilt from the id, so the "&t=3" of the
        // submitted link is gone. value(0) yields an empty string if nothing was requested, which
        // fails the check without reading out of range.
        QVERIFY(w.stub.requests.value(0).startsWith(
            "/oembed?url=https%3A%2F%2Fwww.youtube.com%2Fwatch%3Fv%3DdQw4w9WgXcQ&format=json"));
        // Only where a picture path is expected: the file is named after the video's id and holds
        // the stub's bytes unchanged.
        if (row.endsWith(",1")) {
            const QString picture = QDir(w.thumbnails).filePath("yt_" + kId + ".jpg");
            QCOMPARE(w.text("SELECT thumbnail_path FROM videos"), picture);
            QFile file(picture);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), w.stub.picture.body);
        }
    }

    void transportFailureIsOffline()
    {
        // Listening on port 0 picks a free port; closing it again leaves an address where nothing
        // answers. The port is read before close(), since a closed server reports 0.
        QTcpServer closed;
        closed.listen(QHostAddress::LocalHost, 0);
        const QUrl dead(QStringLiteral("http://127.0.0.1:%1").arg(closed.serverPort()));
        closed.close();
        World w(dead);
        AppLocalizationsEn en;
        QCOMPARE(videoSiteAddMessage(en, w.submit(kLink)), en.ui98());
        QCOMPARE(w.text("SELECT COUNT(*) FROM videos"), QStringLiteral("0"));
        // Text without an id gets its own message even though the site is unreachable, so it is
        // turned down before a request could fail.
        QCOMPARE(videoSiteAddMessage(en, w.submit("not a link")), en.ui101());
    }

    void reusesTheRowAndKeepsItsPlace()
    {
        World w;
        // Video 3 already has the id and sits in another profile's playlist 5. Playlist 6 holds
        // only video 4, at position 2.
        QVERIFY(RawDb(w.f.path()).exec(
            "INSERT INTO profiles (id, name, color, emoji) VALUES (2, 'b', 1, 'x');"
            "INSERT INTO playlists (id, profile_id, name, color) VALUES (5, 2, 'theirs', 1), (6, 1, 'mine', 1);"
            "INSERT INTO videos (id, title, kind, youtube_id) VALUES (3, 'old', 'youtube_embed', 'dQw4w9WgXcQ');"
            "INSERT INTO video_states (video_id) VALUES (3);"
            "INSERT INTO videos (id, title, kind) VALUES (4, 'x', 'local');"
            "INSERT INTO playlist_videos (playlist_id, video_id, sort_order) VALUES (5, 3, 0), (6, 4, 2);"));
        // Opened before the adds, so the list checked at the end must have followed the writes.
        auto watch = std::make_unique<VideosInPlaylistStream>(*w.f.db, 6);
        QTRY_VERIFY(watch->hasValue());
        w.stub.oembed = {200, R"({"title":"New"})"};
        QVERIFY(w.submit("https://youtu.be/dQw4w9WgXcQ", 6).added());
        // Another form of the link with the same id: it succeeds again but adds neither a second
        // row nor a second playlist entry.
        QVERIFY(w.submit("https://www.youtube.com/shorts/dQw4w9WgXcQ", 6).added());
        // Row 3 is reused and its title 'old' is replaced by the fetched one.
        QCOMPARE(w.text("SELECT id, title FROM videos WHERE kind = 'youtube_embed'"), QStringLiteral("3,New"));
        // The entry in playlist 5 is untouched. In playlist 6 the video goes after the highest
        // position, 2 + 1 = 3, and the second add leaves it there.
        QCOMPARE(w.text("SELECT playlist_id, video_id, sort_order FROM playlist_videos ORDER BY 1, 3"),
                 QStringLiteral("5,3,0;6,4,2;6,3,3"));
        // The raw title and picture writes reach the watched list.
        const QString picture = QDir(w.thumbnails).filePath("yt_" + kId + ".jpg");
        QTRY_VERIFY(watch->value().size() == 2 && watch->value().last().title == "New" &&
                    watch->value().last().thumbnailPath == picture);
    }

    void registrarMakesOneRowPerId()
    {
        DbFixture f;
        QVERIFY(f.open());
        MobileUrlRegistrar registrar(*f.db);
        QVERIFY(await(registrar.registerEmbed("t", kId, 1)).value().success);
        QVERIFY(await(registrar.registerEmbed("again", kId, 1)).value().success);
        // The first title stays, unlike with the adder above, which renames the row it reuses. A
        // second video would show as another group after a semicolon, and the count of 1 means a
        // single state row.
        QCOMPARE(RawDb(f.path()).text("SELECT v.title, v.kind, v.sync_state, COUNT(s.video_id) FROM videos v "
                                      "JOIN video_states s ON s.video_id = v.id GROUP BY v.id"),
                 QStringLiteral("t,youtube_embed,pending,1"));
    }
};

QTEST_MAIN(TestVideoSite)
#include "tst_video_site.moc"
