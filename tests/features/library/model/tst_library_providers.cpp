/*
 * Checks what the library streams publish from a database filled with raw SQL. A test fills the
 * database first, then builds the streams on it, some of them also on the active-profile state,
 * waits for a value and compares ids or names joined with commas. A switched profile or a later
 * database write reaches the streams asynchronously, so those comparisons are retried until they
 * match. Expected orders depend on the ids, sort orders and time stamps in the SQL, so the two
 * have to be changed together.
 */
#include "../../../core/db/db_test_support.h"

#include "features/library/library_providers.h"

#include <QSignalSpy>

namespace {

// Waits for the stream's first value.
bool ready(LibraryStreamBase &stream)
{
    // Pumping events lets work queued to this thread run while waiting; after ten seconds the
    // caller gets false instead of a hang.
    QDeadlineTimer deadline(10000);
    while (!stream.hasValue() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return stream.hasValue();
}

QString ids(const QList<Video> &videos)
{
    QStringList out;
    for (const Video &v : videos)
        out << QString::number(v.id);
    return out.join(',');
}

QString names(const QList<Playlist> &playlists)
{
    QStringList out;
    for (const Playlist &p : playlists)
        out << p.name;
    return out.join(',');
}

// Rows picked for their ties and overlaps: playlists 2, 3 and 5 share sort order 0, videos 10 and
// 13 share place 1 in playlist 2, video 10 sits in two playlists, and video 12 is only in the
// other profile's playlist. Playlist 1 is updated but not inserted, so it must already exist in a
// fresh database.
const char *kLibrary =
    "INSERT INTO profiles (id, name, color, emoji) VALUES (2, 'b', 1, 'x');"
    "UPDATE playlists SET sort_order = 50 WHERE id = 1;"
    "INSERT INTO playlists (id, profile_id, name, color, sort_order, is_uncategorized) VALUES "
    "(2, 1, 'second', 1, 0, 0), (3, 1, 'first', 1, 0, 0), (4, 1, 'late', 1, 3, 0), (5, 2, 'theirs', 1, 0, 0), (6, 2, 'their unsorted', 1, 9, 1);"
    "INSERT INTO videos (id, title, kind, is_favorite, updated_at) VALUES "
    "(10, 'a', 'local', 1, 100), (11, 'b', 'local', 1, 300), (12, 'c', 'local', 1, 200), (13, 'd', 'local', 0, 400);"
    "INSERT INTO playlist_videos (playlist_id, video_id, sort_order) VALUES "
    "(2, 10, 1), (3, 10, 0), (2, 13, 1), (2, 11, 0), (5, 12, 0);";

} // namespace

class TestLibraryProviders : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void playlistsAndFavoritesFollowTheActiveProfile()
    {
        DbFixture f;
        QVERIFY(f.open());
        QVERIFY(RawDb(f.path()).exec(kLibrary));
        ActiveProfileState active;
        PlaylistsStream playlists(*f.db, active);
        FavoritesStream favorites(*f.db, active);
        QVERIFY(ready(playlists));
        QVERIFY(ready(favorites));
        // No profile is active yet, so both profiles' playlists come out. The unsorted ones lead
        // by sort order (9 before 50); the others follow by sort order and then id: 2, 3 and 5 at
        // 0, then 4 at 3.
        QCOMPARE(names(playlists.value()), QStringLiteral("their unsorted,未分類,second,first,theirs,late"));
        QVERIFY(favorites.value().isEmpty());

        active.set(1);
        QTRY_COMPARE(names(playlists.value()), QStringLiteral("未分類,second,first,late"));
        QTRY_COMPARE(ids(favorites.value()), QStringLiteral("11,10")); // 10 in two playlists: once; 12 is theirs

        // A write anywhere shows up: a new favourite membership.
        DB_OK(await(f.db->insert(f.db->playlistVideos(), PlaylistVideosCompanion::insert(4, 12))));
        // Newest updated_at first: 11 at 300, 12 at 200, 10 at 100. Video 12 was a favourite all
        // along and counts once a playlist of profile 1 holds it.
        QTRY_COMPARE(ids(favorites.value()), QStringLiteral("11,12,10"));
    }

    void playlistFamilies()
    {
        DbFixture f;
        QVERIFY(f.open());
        QVERIFY(RawDb(f.path()).exec(kLibrary));
        PlaylistStreams streams(*f.db);
        VideosInPlaylistStream &inTwo = streams.videosInPlaylist(2);
        VideosInPlaylistStream &firstOfTwo = streams.firstVideo(2);
        VideosInPlaylistStream &firstOfEmpty = streams.firstVideo(4);
        PlaylistVideoCountStream &count = streams.videoCount(2);
        PlaylistVideoCountStream &emptyCount = streams.videoCount(4);
        PlaylistByIdStream &byId = streams.playlistById(3);
        // Asking again for the same id must hand back the same stream object, not a second one.
        QCOMPARE(&streams.videosInPlaylist(2), &inTwo);
        for (LibraryStreamBase *s : std::initializer_list<LibraryStreamBase *>{&inTwo, &firstOfTwo, &firstOfEmpty, &count, &emptyCount, &byId})
            QVERIFY(ready(*s));
        // Video 11 is at 0; 10 and 13 are both at 1, so the lower id goes first.
        QCOMPARE(ids(inTwo.value()), QStringLiteral("11,10,13"));
        QCOMPARE(ids(firstOfTwo.value()), QStringLiteral("11"));
        QVERIFY(firstOfEmpty.value().isEmpty());
        QCOMPARE(count.value(), 3);
        QCOMPARE(emptyCount.value(), 0);
        QCOMPARE(byId.value()->name, QStringLiteral("first"));
    }

    void resumeOffer_data()
    {
        // The number after the colon in a key is the profile id; the test below activates profile
        // 1.
        QTest::addColumn<QString>("settings");
        QTest::addColumn<QString>("offer");
        QTest::newRow("video and playlist") << "('last_played_video_id:1','7'),('last_played_playlist_id:1','3')" << "7 in 3";
        QTest::newRow("empty playlist key") << "('last_played_video_id:1','7'),('last_played_playlist_id:1','')" << "7";
        QTest::newRow("other profile only") << "('last_played_video_id:2','7')" << "none";
        QTest::newRow("video not a number") << "('last_played_video_id:1','x7')" << "none";
        QTest::newRow("resume off") << "('last_played_video_id:1','7'),('resume_enabled','false')" << "none";
    }
    void resumeOffer()
    {
        QFETCH(QString, settings);
        QFETCH(QString, offer);
        DbFixture f;
        QVERIFY(f.open());
        // A stored resume_enabled is dropped first, so the row that inserts its own value cannot
        // clash with it.
        QVERIFY(RawDb(f.path()).exec("DELETE FROM app_settings WHERE key = 'resume_enabled'; INSERT INTO app_settings (key, value) VALUES " + settings));
        ActiveProfileState active;
        LastPlayedStream last(*f.db, active);
        QVERIFY(ready(last));
        QVERIFY(!last.value().has_value()); // no active profile
        active.set(1);
        const auto text = [&] {
            const std::optional<ResumeOffer> &o = last.value();
            if (!o)
                return QStringLiteral("none");
            return QString::number(o->videoId) + (o->playlistId ? " in " + QString::number(*o->playlistId) : QString());
        };
        QTRY_COMPARE(text(), offer);
    }

    void turningResumeOffHidesTheOfferAtOnce()
    {
        DbFixture f;
        QVERIFY(f.open());
        DB_OK(await(f.db->setSetting(lastPlayedVideoKey(1), "7")));
        ActiveProfileState active;
        active.set(1);
        LastPlayedStream last(*f.db, active);
        QTRY_VERIFY(last.value().has_value());
        DB_OK(await(f.db->setSetting("resume_enabled", "false")));
        QTRY_VERIFY(!last.value().has_value());
    }

    void rotationsKeepOnlyTurnedVideos()
    {
        DbFixture f;
        QVERIFY(f.open());
        QVERIFY(RawDb(f.path()).exec("INSERT INTO videos (id, title, kind) VALUES (1,'a','local'),(2,'b','local'),(3,'c','local');"
                                     "INSERT INTO video_states (video_id, rotation) VALUES (1, 5), (2, 4), (3, 3);"));
        VideoRotationsStream rotations(*f.db);
        QVERIFY(ready(rotations));
        // Rotations count modulo 4: 5 becomes 1, 4 becomes 0 and is left out, 3 stays.
        QCOMPARE(rotations.value(), (QHash<qint64, int>{{1, 1}, {3, 3}}));
    }
};

QTEST_GUILESS_MAIN(TestLibraryProviders)
#include "tst_library_providers.moc"
