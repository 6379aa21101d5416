// What the database hands the UI thread while a playlist is open: each row of
// the list once on opening, however its rows are built, and on a change to one
// video only what follows from it.
#include "../../../core/db/db_test_support.h"

#include "features/library/library_providers.h"
#include "features/library/model/video_sync_state.h"

#include <QSignalSpy>
#include <QTest>

#include <memory>
#include <vector>

Q_DECLARE_METATYPE(VideoSyncState)

namespace {

constexpr qint64 kPlaylist = 2;
constexpr qint64 kOther = 3;
// Rows a list builds in one turn of the event loop.
constexpr int kRowsPerTurn = 30;

bool ready(LibraryStreamBase &stream)
{
    QDeadlineTimer deadline(30000);
    while (!stream.hasValue() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return stream.hasValue();
}

// Turns of the event loop until the database's worker has nothing left for the
// UI thread: a job through it answers after every job queued before (and hands
// no row itself), and the turns after it take what those jobs posted.
void settle(AppDatabase &db)
{
    for (int i = 0; i < 3; ++i) {
        await(db.run([](SqlSession &) {}));
        QCoreApplication::processEvents();
        QTest::qWait(20);
    }
}

// A family's library: the playlist of n videos, another of as many more, every
// video with a state row and a cloud id, a few of them turned.
void seed(const QString &file, int n)
{
    QString sql = QStringLiteral(
        "INSERT INTO playlists (id, profile_id, name, color, sort_order) VALUES (%1, 1, 'long', 1, 1), (%2, 1, 'other', 1, 2);"
        "WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < %3) "
        "INSERT INTO videos (id, title, kind, cloud_video_id, sync_state) "
        "SELECT i, 'Video ' || i, 'local', 'c-' || i, 'synced' FROM k;"
        "INSERT INTO playlist_videos (playlist_id, video_id, sort_order) "
        "SELECT CASE WHEN id <= %4 THEN %1 ELSE %2 END, id, id FROM videos;"
        "INSERT INTO video_states (video_id, rotation) SELECT id, CASE WHEN id % 97 = 0 THEN 1 ELSE 0 END FROM videos;")
                      .arg(kPlaylist)
                      .arg(kOther)
                      .arg(2 * n)
                      .arg(n);
    QVERIFY(RawDb(file).exec(sql));
}

// What a playlist's page and its rows watch, opened as the page opens them:
// the list, its header and count, the profile's playlists for the side pane,
// the rotations, and one sync-state watch per row (given the state its record
// shows, as a row gives it), built a turn at a time.
struct OpenPlaylist
{
    ActiveProfileState active;
    PlaylistStreams streams;
    std::unique_ptr<PlaylistsStream> playlists;
    std::unique_ptr<VideoRotationsStream> rotations;
    VideoSyncStates syncStates;
    std::vector<std::unique_ptr<VideoSyncStateWatch>> rowWatches;

    explicit OpenPlaylist(AppDatabase &db) : streams(db), syncStates(db) { active.set(1); }

    bool open(AppDatabase &db)
    {
        playlists = std::make_unique<PlaylistsStream>(db, active);
        rotations = std::make_unique<VideoRotationsStream>(db);
        VideosInPlaylistStream &videos = streams.videosInPlaylist(kPlaylist);
        for (LibraryStreamBase *s : std::initializer_list<LibraryStreamBase *>{
                 &videos, &streams.playlistById(kPlaylist), &streams.videoCount(kPlaylist), playlists.get(), rotations.get()})
            if (!ready(*s))
                return false;
        const QList<Video> rows = videos.value();
        for (qsizetype i = 0; i < rows.size(); ++i) {
            rowWatches.push_back(syncStates.watch(rows[i].id, videoSyncStateFrom(rows[i]))); // as a row does
            if ((i + 1) % kRowsPerTurn == 0)
                settle(db);
        }
        settle(db);
        return true;
    }
};

} // namespace

class TestPlaylistRowsHanded : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void openingHandsEachRowOnce_data()
    {
        QTest::addColumn<int>("n");
        QTest::newRow("20") << 20;
        QTest::newRow("2000") << 2000;
    }
    void openingHandsEachRowOnce()
    {
        QFETCH(int, n);
        DbFixture f;
        QVERIFY(f.open());
        seed(f.path(), n);
        OpenPlaylist page(*f.db);
        const qint64 before = f.db->rowsHanded();
        QVERIFY(page.open(*f.db));
        const qint64 handed = f.db->rowsHanded() - before;
        qInfo("%lld rows handed for a playlist of %d", handed, n);
        QVERIFY2(handed <= 3 * n, qPrintable(QStringLiteral("%1 rows handed for %2 videos").arg(handed).arg(n)));
        QVERIFY(std::all_of(page.rowWatches.begin(), page.rowWatches.end(),
                            [](const auto &w) { return w->value() == VideoSyncState::synced; }));

        // The player's writes while a video of it plays turn nothing: nothing is handed.
        const qint64 beforePlaying = f.db->rowsHanded();
        for (int i = 0; i < 5; ++i)
            DB_OK(await(f.db->insertOnConflictUpdate(
                f.db->videoStates(), VideoStatesCompanion{.videoId = qint64(n), .lastPositionMs = qint64(i * 1000)})));
        settle(*f.db);
        QCOMPARE(f.db->rowsHanded() - beforePlaying, 0);

        // A sync stage marking videos eight at a time: each write hands the records it changed.
        const qint64 beforeSync = f.db->rowsHanded();
        for (int first = 1; first <= 40; first += 8)
            DB_OK(await(f.db->update(f.db->videos(), VideosCompanion{.thumbnailPath = QStringLiteral("/none.jpg")},
                                     f.db->videos().id.gt(qint64(first - 1)) && f.db->videos().id.lt(qint64(first + 8)))));
        settle(*f.db);
        QCOMPARE(f.db->rowsHanded() - beforeSync, qint64(std::min(n, 40)));

        // Rows scrolled away and back: their states are not handed again.
        const qint64 beforeScroll = f.db->rowsHanded();
        const size_t away = size_t(std::min(n, kRowsPerTurn));
        for (int pass = 0; pass < 3; ++pass) {
            QList<qint64> gone;
            for (size_t i = 0; i < away; ++i) {
                gone.append(page.rowWatches.back()->videoId());
                page.rowWatches.pop_back();
            }
            settle(*f.db);
            for (const qint64 id : gone)
                page.rowWatches.push_back(page.syncStates.watch(id));
            settle(*f.db);
        }
        QVERIFY(std::all_of(page.rowWatches.begin(), page.rowWatches.end(),
                            [](const auto &w) { return w->value() == VideoSyncState::synced; }));
        QCOMPARE(f.db->rowsHanded() - beforeScroll, 0);
    }

    // A video changed elsewhere (sync, another page) still shows: its title in
    // the list, its state in its row's watch and in no other row's.
    void aChangeToOneVideoReachesWhatShowsIt()
    {
        constexpr int n = 200;
        DbFixture f;
        QVERIFY(f.open());
        seed(f.path(), n);
        OpenPlaylist page(*f.db);
        QVERIFY(page.open(*f.db));
        VideosInPlaylistStream &videos = page.streams.videosInPlaylist(kPlaylist);
        VideoSyncStateWatch &changed = *page.rowWatches[57];
        VideoSyncStateWatch &other = *page.rowWatches[58];
        QSignalSpy changedHears(&changed, &VideoSyncStateWatch::changed);
        QSignalSpy otherHears(&other, &VideoSyncStateWatch::changed);
        QSignalSpy listHears(&videos, &LibraryStreamBase::changed);
        QSignalSpy rotationsHear(page.rotations.get(), &LibraryStreamBase::changed);

        const qint64 before = f.db->rowsHanded();
        DB_OK(await(f.db->update(f.db->videos(),
                                 VideosCompanion{.title = QStringLiteral("Renamed"), .syncState = QStringLiteral("pending")},
                                 f.db->videos().id.eq(changed.videoId()))));
        QTRY_COMPARE(changed.value(), VideoSyncState::syncing);
        QTRY_COMPARE(videos.value().at(57).title, QStringLiteral("Renamed"));
        settle(*f.db);
        QCOMPARE(changedHears.size(), 1);
        QCOMPARE(otherHears.size(), 0);
        QCOMPARE(listHears.size(), 1);
        // The changed record and the row's state; the rest of the list is the one held.
        QCOMPARE(f.db->rowsHanded() - before, 2);
        QCOMPARE(videos.value().size(), n);
        QCOMPARE(videos.value().at(58).title, QStringLiteral("Video 59"));
        QCOMPARE(videos.value().last().title, QStringLiteral("Video %1").arg(n));

        // One taken out, the last put first: the order follows; of the rows only the new count is handed.
        const qint64 beforeMoves = f.db->rowsHanded();
        const qint64 gone = videos.value().at(10).id;
        DB_OK(await(f.db->remove(f.db->playlistVideos(), f.db->playlistVideos().videoId.eq(gone))));
        DB_OK(await(f.db->update(f.db->playlistVideos(), PlaylistVideosCompanion{.sortOrder = qint64(-1)},
                                 f.db->playlistVideos().videoId.eq(videos.value().last().id))));
        QTRY_COMPARE(videos.value().size(), n - 1);
        QTRY_COMPARE(videos.value().first().title, QStringLiteral("Video %1").arg(n));
        settle(*f.db);
        QVERIFY(std::none_of(videos.value().cbegin(), videos.value().cend(), [&](const Video &v) { return v.id == gone; }));
        QCOMPARE(videos.value().at(57).title, QStringLiteral("Renamed"));
        QCOMPARE(page.streams.videoCount(kPlaylist).value(), n - 1);
        QCOMPARE(f.db->rowsHanded() - beforeMoves, 1);

        // Turned elsewhere: the rotations follow.
        DB_OK(await(f.db->insertOnConflictUpdate(f.db->videoStates(),
                                                 VideoStatesCompanion{.videoId = changed.videoId(), .rotation = qint64(2)})));
        QTRY_COMPARE(page.rotations->value().value(changed.videoId()), 2);
        QCOMPARE(rotationsHear.size(), 1);

        // A row that went and comes back hears a change made while it was gone.
        const qint64 id = other.videoId();
        page.rowWatches.erase(page.rowWatches.begin() + 58);
        settle(*f.db);
        DB_OK(await(f.db->update(f.db->videos(), VideosCompanion{.syncState = QStringLiteral("meta_only")},
                                 f.db->videos().id.eq(id))));
        settle(*f.db);
        auto back = page.syncStates.watch(id);
        QTRY_COMPARE(back->value(), VideoSyncState::metaOnly);
    }
};

QTEST_GUILESS_MAIN(TestPlaylistRowsHanded)
#include "tst_playlist_rows_handed.moc"
