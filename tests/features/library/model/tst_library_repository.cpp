/*
 * Drives the library repository through a fixture and compares what its operations leave behind:
 * rows read back as text, files in the media folder, and the push calls the fixture records.
 * Adding files is asynchronous: a new file is copied, staged under another name first, and filed
 * as a video with its state and playlist membership, while known content is reported as a
 * duplicate. Several tests break or cut such a run and require that rows and files still match.
 * Push calls pile up during a test, so tests with several stages clear the list between them.
 */
#include "../library_test_support.h"

#include "core/platform/file_selector.h"
#include "l10n/app_localizations.h"
#include "core/i18n/locale_controller.h"

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

namespace {

// Answers the open dialog with a fixed pick and remembers what it was asked.
class ScriptedPicker : public FileSelector
{
public:
    // Left empty, it stands for a cancelled dialog.
    QStringList pick;
    OpenOptions asked;
    void openFiles(const OpenOptions &options, std::function<void(QStringList)> done) override
    {
        asked = options;
        done(pick);
    }
    void getDirectory(const QString &, std::function<void(QString)> done) override { done({}); }
    void getSavePath(const QString &, const QString &, std::function<void(QString)> done) override { done({}); }
};

} // namespace

class TestLibraryRepository : public QObject
{
    Q_OBJECT

    static QString videos(LibraryFixture &l)
    {
        // Columns are joined with commas and rows with semicolons. The fifth column is 1 when a
        // content hash is stored and the last counts the video's state rows, so a completely filed
        // video ends in 1,1.
        return l.text(QStringLiteral("SELECT v.id, v.title, v.kind, v.sync_state, v.content_hash IS NOT NULL, "
                                     "(SELECT COUNT(*) FROM video_states s WHERE s.video_id = v.id) FROM videos v ORDER BY v.id"));
    }
    // Gives the playlist as pairs of video id and sort order, so 3,7;9,8 means video 3 at 7 and
    // video 9 at 8.
    static QString members(LibraryFixture &l, qint64 playlist)
    {
        return l.text(QStringLiteral("SELECT video_id, sort_order FROM playlist_videos WHERE playlist_id = %1 "
                                     "ORDER BY sort_order, video_id").arg(playlist));
    }

private Q_SLOTS:
    void addRunFilesNewVideosAndReportsDuplicates()
    {
        LibraryFixture l;
        const QByteArray dance = QByteArray("dance moves");
        // The later paths cover one case each: the .mov repeats the first file's bytes under
        // another name, the .gone path names a file that does not exist, a.b.mp4 has a dot inside
        // its title, song.MP3 is audio with an upper-case ending, and the two empty files share
        // the same, empty content.
        const QStringList paths{l.source(QStringLiteral("My dance.mp4"), dance),
                                l.source(QStringLiteral("again/copy.mov"), dance),
                                l.source(QStringLiteral("missing/none.mp4"), "x") + QStringLiteral(".gone"),
                                l.source(QStringLiteral("a.b.mp4"), "other"),
                                l.source(QStringLiteral("song.MP3"), "la la"),
                                l.source(QStringLiteral("empty1.mp4"), ""),
                                l.source(QStringLiteral("empty2.mp4"), "")};
        const auto result = await(l.repo->addLocalFiles(1, paths));
        DB_OK(result);
        // Seven paths give four new videos and two duplicates; the missing file is counted in
        // neither and does not fail the run.
        QCOMPARE(result.value().addedCount, 4);
        // Duplicates are named by the title already stored, so copy.mov shows up as My dance and
        // empty2 as empty1.
        QCOMPARE(result.value().duplicateTitles, (QStringList{"My dance", "empty1"}));
        QCOMPARE(videos(l), QStringLiteral("1,My dance,local,pending,1,1;2,a.b,local,pending,1,1;"
                                           "3,song,local,pending,1,1;4,empty1,local,pending,1,1"));
        QCOMPARE(members(l, 1), QStringLiteral("1,0;2,1;3,2;4,3"));
        QCOMPARE(l.text("SELECT file_path FROM videos WHERE id = 1"), l.media("My dance.mp4"));
        QFile copy(l.media(QStringLiteral("My dance.mp4")));
        QVERIFY(copy.open(QIODevice::ReadOnly));
        QCOMPARE(copy.readAll(), dance);
        // Four files for four videos: a duplicate leaves no copy behind.
        QCOMPARE(QDir(l.repo->mediaFolder()).entryList(QDir::Files).size(), 4);
        // Pictures are asked for everything but the audio file, in the order added.
        QTRY_COMPARE(l.text("SELECT COUNT(*) FROM videos WHERE thumbnail_path IS NOT NULL"), QStringLiteral("3"));
        QCOMPARE(l.grabber.log.filter(QStringLiteral("open ")),
                 (QStringList{"open My dance.mp4", "open a.b.mp4", "open empty1.mp4"}));
        QCOMPARE(l.text("SELECT thumbnail_path IS NULL FROM videos WHERE id = 3"), QStringLiteral("1"));
    }

    void duplicatesAppendTheKnownRow_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<qint64>("target");
        QTest::addColumn<QString>("membersAfter");
        QTest::addColumn<QStringList>("pushes");
        // The stored content_hash is the one the repository works out for the three bytes abc,
        // which the test writes to its source file. Change one without the other and the file
        // counts as new.
        const QString known = QStringLiteral(
            "INSERT INTO profiles (id, name, color, emoji) VALUES (2, 'b', 1, 'x');"
            "INSERT INTO playlists (id, profile_id, name, color) VALUES (5, 2, 'theirs', 1), (6, 1, 'mine', 1);"
            "INSERT INTO videos (id, title, kind, content_hash) VALUES (9, 'Known', 'local', '3-ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad');"
            "INSERT INTO playlist_videos (playlist_id, video_id, sort_order) VALUES (5, 9, 0);");
        QTest::newRow("another profile's video") << known << qint64(6) << "9,0" << QStringList{"member+ 6 9 0"};
        // Video 9 is already in playlist 5, so there is no second membership and no push, though
        // its title is still reported.
        QTest::newRow("already in the playlist") << known << qint64(5) << "9,0" << QStringList{};
        // A new member goes one past the highest sort order, not to the member count: with video 3
        // at 7, video 9 gets 8 and not 1.
        QTest::newRow("after gaps") << known + "INSERT INTO videos (id, title, kind) VALUES (3, 'g', 'local');"
                                               "INSERT INTO playlist_videos (playlist_id, video_id, sort_order) VALUES (6, 3, 7);"
                                    << qint64(6) << "3,7;9,8" << QStringList{"member+ 6 9 8"};
    }
    void duplicatesAppendTheKnownRow()
    {
        QFETCH(QString, setup);
        QFETCH(qint64, target);
        QFETCH(QString, membersAfter);
        QFETCH(QStringList, pushes);
        LibraryFixture l;
        QVERIFY(l.sql(setup));
        const auto result = await(l.repo->addLocalFiles(target, {l.source(QStringLiteral("abc.mp4"), "abc")}));
        DB_OK(result);
        QCOMPARE(result.value(), (AddLocalFilesResult{0, {"Known"}}));
        QCOMPARE(members(l, target), membersAfter);
        QCOMPARE(l.push.calls, pushes);
        // The folder may not exist at all, or may be left empty; both mean that no copy stayed.
        QVERIFY(!QDir(l.repo->mediaFolder()).exists() || QDir(l.repo->mediaFolder()).isEmpty());
    }

    void copiesNeverOverwrite()
    {
        LibraryFixture l;
        QDir().mkpath(l.repo->mediaFolder());
        for (const char *name : {"clip.mp4", "clip_1.mp4"}) {
            QFile f(l.media(QString::fromLatin1(name)));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("old");
        }
        const auto result = await(l.repo->addLocalFiles(1, {l.source(QStringLiteral("clip.mp4"), "new")}));
        DB_OK(result);
        // clip.mp4 and clip_1.mp4 are taken, so the number goes up to 2. Only the file name gets
        // it; the title stays clip.
        QCOMPARE(l.text("SELECT title, file_path FROM videos"), "clip," + l.media("clip_2.mp4"));
        // Many copies of one name at once: each gets its own file, none is overwritten.
        QList<QFuture<Result<StagedCopy, DbError>>> copies;
        for (int i = 0; i < 12; ++i) {
            // The same file name from twelve folders, each with its own number as content, so a
            // mixed-up or overwritten copy shows when it is read back.
            const QString src = l.source(QStringLiteral("run%1/clip.mp4").arg(i), QByteArray::number(i));
            // Copies run on pool threads in parallel, so finding a free name and claiming it must
            // not leave a gap in which another thread takes the same one.
            copies << QtConcurrent::run([&l, src] { return l.repo->copyToAppFolder(src); });
        }
        QSet<QString> names;
        for (int i = 0; i < copies.size(); ++i) {
            const Result<StagedCopy, DbError> copy = copies[i].result();
            QVERIFY2(copy.ok(), qPrintable(copy.error().message));
            names << copy.value().finalPath;
            QVERIFY(publishCopy(copy.value()));
            QFile f(copy.value().finalPath);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), QByteArray::number(i));
        }
        QCOMPARE(names.size(), 12);
        QFile first(l.media(QStringLiteral("clip.mp4")));
        QVERIFY(first.open(QIODevice::ReadOnly));
        QCOMPARE(first.readAll(), QByteArray("old"));
    }

    // The longest names a file system takes still copy (the staged copy's name is
    // longer than the file's own); a second copy of one keeps its number.
    void namesAtTheFileSystemsLimitCopy_data()
    {
        QTest::addColumn<QString>("name");
        // Choreography has 12 letters, so 21 of them make 252; cut to 246 and with the 4 of .mp4
        // that is 250 bytes.
        QTest::newRow("one 250-byte word") << QStringLiteral("Choreography").repeated(21).left(246) + QStringLiteral(".mp4");
        QTest::newRow("Japanese, 3 bytes a letter") << QStringLiteral("振り付け").repeated(20).left(80) + QStringLiteral(".mp4");
        // 62 times 4 bytes and the ending make 252 bytes. The emoji is repeated whole and not cut
        // with left, as it takes two UTF-16 units and a cut could split it.
        QTest::newRow("emoji, 4 bytes a letter") << QString(QStringLiteral("💃")).repeated(62) + QStringLiteral(".mp4");
    }
    void namesAtTheFileSystemsLimitCopy()
    {
        QFETCH(QString, name);
        LibraryFixture l;
        const auto first = await(l.repo->addLocalFiles(1, {l.source(name, "one")}));
        DB_OK(first);
        const auto second = await(l.repo->addLocalFiles(1, {l.source(QStringLiteral("again/") + name, "two")}));
        DB_OK(second);
        // The title keeps the whole name; the copy's own name is cut to fit if it must.
        const QString title = name.left(name.size() - 4);
        QCOMPARE(l.text("SELECT title FROM videos ORDER BY id"), title + QLatin1Char(';') + title);
        const QStringList paths = l.text("SELECT file_path FROM videos ORDER BY id").split(QLatin1Char(';'));
        QCOMPARE(paths.size(), 2);
        QVERIFY(paths.first() != paths.last());
        for (int i = 0; i < paths.size(); ++i) {
            // The limit is in UTF-8 bytes and not in characters, so a name must be cut by its
            // encoded length.
            QVERIFY(QFileInfo(paths[i]).fileName().toUtf8().size() <= 255);
            QFile copy(paths[i]);
            QVERIFY2(copy.open(QIODevice::ReadOnly), qPrintable(paths[i]));
            QCOMPARE(copy.readAll(), QByteArray(i == 0 ? "one" : "two"));
        }
    }

    void aFailingFilingKeepsEarlierFilesAndReportsTheError()
    {
        LibraryFixture l;
        // The trigger lets the first membership into a playlist and aborts later ones, so one.mp4
        // is filed and two.mp4 fails in the middle of its filing.
        QVERIFY(l.sql("CREATE TRIGGER fail_second BEFORE INSERT ON playlist_videos "
                      "WHEN (SELECT COUNT(*) FROM playlist_videos WHERE playlist_id = NEW.playlist_id) >= 1 "
                      "BEGIN SELECT RAISE(ABORT, 'no more'); END;"));
        const auto result = await(l.repo->addLocalFiles(
            1, {l.source("one.mp4", "1"), l.source("two.mp4", "2"), l.source("three.mp4", "3")}));
        QVERIFY(!result.ok());
        QVERIFY2(result.error().message.contains(QStringLiteral("no more")), qPrintable(result.error().message));
        // The video and state rows of two.mp4 must go with the membership that failed: the filing
        // of one file is a single unit.
        QCOMPARE(l.text("SELECT title FROM videos"), QStringLiteral("one"));
        QCOMPARE(l.text("SELECT COUNT(*) FROM video_states"), QStringLiteral("1"));
        // Hidden files are listed as well, so a staged copy left under a hidden name would show up
        // too.
        QCOMPARE(QDir(l.repo->mediaFolder()).entryList(QDir::Files | QDir::Hidden), QStringList{"one.mp4"});
        // The push for the file that was filed still goes out, though the run ends in an error.
        QTRY_COMPARE(l.push.calls, QStringList{"member+ 1 1 0"});
    }

    void anAccountSwitchDuringARunEndsItCleanly()
    {
        LibraryFixture l;
        QStringList paths;
        for (int i = 0; i < 30; ++i)
            paths << l.source(QStringLiteral("f%1.mp4").arg(i), QByteArray::number(i));
        QFuture<DbResult<AddLocalFilesResult>> run = l.repo->addLocalFiles(1, paths);
        l.repo.reset(); // must not hang while the run waits on this thread
        // The future has to be finished by the time the repository is destroyed, since nothing
        // here processes events before the check; otherwise whoever waits on it could wait for
        // good.
        QVERIFY(run.isFinished());
        // Whatever was filed is whole: each video with its state and membership.
        QCOMPARE(l.text("SELECT COUNT(*) FROM videos v WHERE NOT EXISTS (SELECT 1 FROM playlist_videos p WHERE p.video_id = v.id) "
                        "OR NOT EXISTS (SELECT 1 FROM video_states s WHERE s.video_id = v.id)"),
                 QStringLiteral("0"));
    }

    void aCopyThatCannotBeMadeEndsTheRunWithItsReason()
    {
        LibraryFixture l;
        const QString missing = l.source("gone.mp4", "x") + QStringLiteral(".not-there");
        const Result<StagedCopy, DbError> nothing = l.repo->copyToAppFolder(missing);
        QVERIFY(!nothing.ok());
        QVERIFY2(nothing.error().message.startsWith(QStringLiteral("cannot open ") + missing),
                 qPrintable(nothing.error().message));
        // A file where the media folder should be: no copy can be made.
        QVERIFY(QDir().rmdir(l.repo->mediaFolder())); // left empty by the failed copy
        QFile blocker(l.repo->mediaFolder());
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        const auto result = await(l.repo->addLocalFiles(1, {l.source("one.mp4", "1"), l.source("two.mp4", "2")}));
        QVERIFY(!result.ok());
        // Unlike a missing source, which a run skips, a folder that cannot be made ends the run
        // with an error before a video is stored.
        QCOMPARE(result.error().message, QStringLiteral("cannot create ") + l.repo->mediaFolder());
        QCOMPARE(l.text("SELECT COUNT(*) FROM videos"), QStringLiteral("0"));
    }

    // The repository goes at some point of a run (after `pushes` filings were
    // pushed): once its last jobs are done, every stored video is whole and
    // every file in the media folder belongs to one.
    void aRunCutAtAnyStepLeavesNoOrphans_data()
    {
        QTest::addColumn<int>("pushes");
        for (int pushes : {0, 1, 2, 3, 5, 8})
            QTest::addRow("after %d pushes", pushes) << pushes;
    }
    void aRunCutAtAnyStepLeavesNoOrphans()
    {
        QFETCH(int, pushes);
        LibraryFixture l;
        QStringList paths;
        // i % 5 == 4 picks 4, 9, 14 and so on up to 39, and i - 4 gives them the bytes of 0, 5, 10
        // and so on: 32 different contents in 40 files.
        for (int i = 0; i < 40; ++i) // every fifth one repeats an earlier one: the duplicate steps too
            paths << l.source(QStringLiteral("f%1.mp4").arg(i), QByteArray::number(i % 5 == 4 ? i - 4 : i));
        QFuture<DbResult<AddLocalFilesResult>> run = l.repo->addLocalFiles(1, paths);
        QTRY_VERIFY(l.push.calls.size() >= pushes);
        l.repo.reset();
        QVERIFY(run.isFinished());
        // With later cuts the run may have been complete already; a successful result is then
        // right as well.
        if (pushes == 0 || !run.result().ok()) // nothing ran yet, or cut short: the run says so
            QCOMPARE(run.result().error().message, DbError::closed().message);
        // Let the run's last jobs end and the run see that it was cut.
        QThreadPool::globalInstance()->waitForDone();
        // Pool jobs, the database and this thread's event queue can each still hold work of the
        // cut run, so all three get a chance to settle before rows and files are compared.
        DB_OK(await(l.f.db->customSelect(QStringLiteral("SELECT 1"))));
        QCoreApplication::processEvents();
        QCOMPARE(l.text("SELECT COUNT(*) FROM videos v WHERE NOT EXISTS (SELECT 1 FROM playlist_videos p WHERE p.video_id = v.id) "
                        "OR NOT EXISTS (SELECT 1 FROM video_states s WHERE s.video_id = v.id)"),
                 QStringLiteral("0"));
        // Built by hand because the repository that knows mediaFolder is gone by now.
        const QString folder = QDir(l.f.folders.applicationSupport()).filePath(QStringLiteral("media"));
        QStringList files;
        for (const QString &name : QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name))
            files << QDir(folder).filePath(name);
        // Without SkipEmptyParts an empty table would give a list with one empty path.
        QStringList filed = l.text("SELECT file_path FROM videos").split(QLatin1Char(';'), Qt::SkipEmptyParts);
        files.sort();
        filed.sort();
        // Equality checks both directions: no file without a video, and no video whose file is
        // missing.
        QCOMPARE(files, filed);
    }

    void pickerAddsWhatWasPicked()
    {
        LibraryFixture l;
        ScriptedPicker picker;
        std::optional<DbResult<AddLocalFilesResult>> got;
        // The picker's pick is still empty here, which plays a cancelled dialog. The callback must
        // be called all the same, with a successful and empty result.
        l.repo->addVideosFromPicker(picker, 1, [&](const DbResult<AddLocalFilesResult> &r) { got = r; });
        QTRY_VERIFY(got.has_value()); // cancelled: the empty result
        QCOMPARE(got->value(), AddLocalFilesResult{});
        QVERIFY(picker.asked.multiple && picker.asked.title.isEmpty() && picker.asked.startFolder.isEmpty());
        QCOMPARE(picker.asked.extensions.size(), 25);
        QVERIFY(picker.asked.extensions.contains("mpeg") && picker.asked.extensions.contains("weba"));

        // The empty entry between the two files is dropped without an error, and the files keep
        // the picked order, b before a.
        picker.pick = {l.source("b.mp4", "b"), QString(), l.source("a.webm", "a")};
        // Cleared so that the wait below sees the second answer and not the first one.
        got.reset();
        l.repo->addVideosFromPicker(picker, 1, [&](const DbResult<AddLocalFilesResult> &r) { got = r; });
        QTRY_VERIFY(got.has_value());
        QCOMPARE(got->value().addedCount, 2);
        QCOMPARE(l.text("SELECT title FROM videos ORDER BY id"), QStringLiteral("b;a"));
    }

    void idsAreNeverReused()
    {
        LibraryFixture l;
        DB_OK(await(l.repo->addLocalFiles(1, {l.source("a.mp4", "a"), l.source("b.mp4", "b")})));
        // Deletes the highest id on purpose. SQLite by default gives a new row the highest id plus
        // one, which would be 2 again; the next video must get 3, or something still holding the
        // old id would point at the wrong video.
        DB_OK(await(l.repo->hardDeleteVideo(2)));
        DB_OK(await(l.repo->addLocalFiles(1, {l.source("c.mp4", "c")})));
        QCOMPARE(l.text("SELECT id FROM videos ORDER BY id"), QStringLiteral("1;3"));
    }

    // The notes go with their video, and the other devices learn it.
    void deletingAVideoTakesItsNotes()
    {
        LibraryFixture l;
        // Video 4 has a note with a cloud id and one without; video 5 is there to show that other
        // videos' notes stay.
        QVERIFY(l.sql("INSERT INTO videos (id, title, kind, cloud_video_id) VALUES (4, 'v', 'local', 'cv4'), (5, 'w', 'local', NULL);"
                      "INSERT INTO video_notes (video_id, body, cloud_note_id) VALUES (4, 'knee', 'n1'), (4, 'arm', NULL), (5, 'kept', NULL);"));
        DB_OK(await(l.repo->hardDeleteVideo(4)));
        QCOMPARE(l.text("SELECT body FROM video_notes"), QStringLiteral("kept"));
        // Only rows with a cloud id are queued: the note arm disappears without an entry, as it
        // has no cloud id to delete by.
        QCOMPARE(l.text("SELECT entity_type || ':' || cloud_id FROM pending_sync_deletions ORDER BY 1"),
                 QStringLiteral("note:n1;video:cv4"));
    }

    void appendPushesOnlyANewMembership()
    {
        LibraryFixture l;
        QVERIFY(l.sql("INSERT INTO videos (id, title, kind) VALUES (4, 'v', 'local');"
                      "INSERT INTO playlist_videos (playlist_id, video_id, sort_order) VALUES (1, 4, 2);"
                      "INSERT INTO playlists (id, profile_id, name, color) VALUES (7, 1, 'p', 1);"));
        // Video 4 is already in playlist 1, so it keeps its place 2 and nothing is pushed; the
        // next call puts it into the empty playlist 7 at 0.
        DB_OK(await(l.repo->appendToPlaylist(1, 4)));
        DB_OK(await(l.repo->appendToPlaylist(7, 4)));
        QCOMPARE(members(l, 1), QStringLiteral("4,2"));
        QCOMPARE(l.push.calls, QStringList{"member+ 7 4 0"});
    }

    void reorderRenumbers_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<QList<int>>("order"); // entries by original position
        // The target index is counted before the entry is taken out, so moving down lands one
        // place earlier: 0 to 3 ends at place 2. Moving up, as in 4 to 0, lands on the index
        // itself.
        QTest::newRow("0 to 3") << 5 << 0 << 3 << QList<int>{1, 2, 0, 3, 4};
        QTest::newRow("4 to 0") << 5 << 4 << 0 << QList<int>{4, 0, 1, 2, 3};
        // An index past the end is limited to the end, so entry 1 becomes the last.
        QTest::newRow("past the end") << 5 << 1 << 9 << QList<int>{0, 2, 3, 4, 1};
        // An empty order means that nothing may change: valid source indexes for 5 entries are 0
        // to 4.
        QTest::newRow("old index out of range") << 5 << 5 << 0 << QList<int>{};
        QTest::newRow("negative old index") << 5 << -1 << 0 << QList<int>{};
        QTest::newRow("one entry") << 1 << 0 << 0 << QList<int>{0};
    }
    void reorderRenumbers()
    {
        QFETCH(int, count);
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(QList<int>, order);
        LibraryFixture l;
        // Playlist 50 belongs to profile 2 so that it stays out of profile 1's list, which is
        // reordered as well.
        QString setup = "INSERT INTO profiles (id, name, color, emoji) VALUES (2, 'b', 1, 'x');"
                        "INSERT INTO playlists (id, profile_id, name, color) VALUES (50, 2, 'p', 1);";
        // One loop sets up both lists: videos 10 and up in playlist 50, and playlists 60 and up in
        // profile 1. Sort orders are 0, 2, 4 and so on, so renumbering also touches entries that
        // the move itself does not shift.
        for (int i = 0; i < count; ++i)
            setup += QStringLiteral("INSERT INTO videos (id, title, kind) VALUES (%1, 'v', 'local');"
                                    "INSERT INTO playlist_videos (playlist_id, video_id, sort_order) VALUES (50, %1, %2);"
                                    "INSERT INTO playlists (id, profile_id, name, color, sort_order) VALUES (%3, 1, 'l%4', 1, %2);")
                         .arg(10 + i).arg(i * 2).arg(60 + i).arg(i);
        // Unsorted is put at 99, to show below that reordering neither counts nor renumbers it.
        QVERIFY(l.sql(setup + "UPDATE playlists SET sort_order = 99 WHERE id = 1;"));
        const QString before = members(l, 50);
        DB_OK(await(l.repo->reorderVideoInPlaylist(50, from, to)));
        DB_OK(await(l.repo->reorderPlaylists(1, from, to)));
        QStringList expectMembers, expectPlaylists, expectPushes, expectPlaylistPushes;
        for (int i = 0; i < order.size(); ++i) {
            expectMembers << QStringLiteral("%1,%2").arg(10 + order[i]).arg(i);
            expectPlaylists << QStringLiteral("%1,%2").arg(60 + order[i]).arg(i);
            // Sent: every entry whose number changes (they were stored as 2 * place), and the moved one.
            if (order[i] * 2 == i && order[i] != from)
                continue;
            // For 4 to 0, video 11 was stored at 2 and ends at place 2, so it is left out; the
            // other four are sent. For the single entry, 0 stays 0, but it is the moved one and is
            // sent all the same.
            expectPushes << QStringLiteral("member+ 50 %1 %2").arg(10 + order[i]).arg(i);
            expectPlaylistPushes << QStringLiteral("playlist+ %1 l%2 %3").arg(60 + order[i]).arg(order[i]).arg(i);
        }
        // A bad source index is not an error: both calls have succeeded, and the rows are as they
        // were.
        if (order.isEmpty()) {
            QCOMPARE(members(l, 50), before);
            QVERIFY(l.push.calls.isEmpty());
            return;
        }
        QCOMPARE(members(l, 50), expectMembers.join(';'));
        QCOMPARE(l.text("SELECT id, sort_order FROM playlists WHERE id >= 60 ORDER BY sort_order"),
                 expectPlaylists.join(';'));
        QCOMPARE(l.text("SELECT sort_order FROM playlists WHERE id = 1"), QStringLiteral("99")); // Unsorted stays
        QCOMPARE(l.push.calls, expectPushes + expectPlaylistPushes);
    }

    // A list already numbered from 0: only the places a move changes (and the
    // moved entry) are written and sent; the stored order is the whole list's.
    void reorderWritesOnlyChangedPlaces_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<QList<int>>("order");  // entries by original position
        QTest::addColumn<QList<int>>("pushed"); // places sent, in list order
        // Entry 1 goes to place 3 and entries 2 and 3 move up to 1 and 2; places 0, 4 and 5 keep
        // their entries and are not sent.
        QTest::newRow("down by two") << 1 << 4 << QList<int>{0, 2, 3, 1, 4, 5} << QList<int>{1, 2, 3};
        QTest::newRow("up to the start") << 4 << 0 << QList<int>{4, 0, 1, 2, 3, 5} << QList<int>{0, 1, 2, 3, 4};
        QTest::newRow("to the end") << 0 << 6 << QList<int>{1, 2, 3, 4, 5, 0} << QList<int>{0, 1, 2, 3, 4, 5};
        QTest::newRow("neighbours swapped") << 3 << 2 << QList<int>{0, 1, 3, 2, 4, 5} << QList<int>{2, 3};
        // Even a move that changes nothing sends the moved entry once.
        QTest::newRow("onto its own place") << 2 << 2 << QList<int>{0, 1, 2, 3, 4, 5} << QList<int>{2};
    }
    void reorderWritesOnlyChangedPlaces()
    {
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(QList<int>, order);
        QFETCH(QList<int>, pushed);
        LibraryFixture l;
        QString setup = "INSERT INTO profiles (id, name, color, emoji) VALUES (2, 'b', 1, 'x');"
                        "INSERT INTO playlists (id, profile_id, name, color) VALUES (50, 2, 'p', 1);";
        // Here the sort order equals the position, so a stored number is only wrong where the move
        // shifts something. The fixed old updated_at serves as a mark: a playlist that is written
        // loses it.
        for (int i = 0; i < 6; ++i)
            setup += QStringLiteral("INSERT INTO videos (id, title, kind) VALUES (%1, 'v', 'local');"
                                    "INSERT INTO playlist_videos (playlist_id, video_id, sort_order) VALUES (50, %1, %2);"
                                    "INSERT INTO playlists (id, profile_id, name, color, sort_order, updated_at) "
                                    "VALUES (%3, 1, 'l%2', 1, %2, '2020-01-01T00:00:00.000Z');")
                         .arg(10 + i).arg(i).arg(60 + i);
        QVERIFY(l.sql(setup));
        DB_OK(await(l.repo->reorderVideoInPlaylist(50, from, to)));
        DB_OK(await(l.repo->reorderPlaylists(1, from, to)));
        QStringList expectMembers, expectPlaylists, expectPushes, expectPlaylistPushes, expectUntouched;
        for (int i = 0; i < order.size(); ++i) {
            expectMembers << QStringLiteral("%1,%2").arg(10 + order[i]).arg(i);
            expectPlaylists << QStringLiteral("%1,%2").arg(60 + order[i]).arg(i);
            if (!pushed.contains(i))
                expectUntouched << QString::number(60 + order[i]);
        }
        for (const int i : pushed) {
            expectPushes << QStringLiteral("member+ 50 %1 %2").arg(10 + order[i]).arg(i);
            expectPlaylistPushes << QStringLiteral("playlist+ %1 l%2 %3").arg(60 + order[i]).arg(order[i]).arg(i);
        }
        QCOMPARE(members(l, 50), expectMembers.join(';'));
        QCOMPARE(l.text("SELECT id, sort_order FROM playlists WHERE id >= 60 ORDER BY sort_order"),
                 expectPlaylists.join(';'));
        QCOMPARE(l.push.calls, expectPushes + expectPlaylistPushes);
        // A playlist whose place stayed keeps its time stamp: it was not edited.
        QCOMPARE(l.text("SELECT id FROM playlists WHERE id >= 60 AND updated_at = '2020-01-01T00:00:00.000Z' "
                        "ORDER BY sort_order"),
                 expectUntouched.join(';'));
    }

    void removeAndDelete()
    {
        LibraryFixture l;
        // Two profiles with an Unsorted each: 20 for profile 2 and the existing playlist 1 for
        // profile 1. Video 1 is in a playlist of each profile, video 2 is both in 21 and in its
        // Unsorted, and video 3 is in two playlists that have no cloud id.
        QVERIFY(l.sql(
            "INSERT INTO profiles (id, name, color, emoji) VALUES (2, 'b', 1, 'x');"
            "INSERT INTO playlists (id, profile_id, name, color, is_uncategorized, cloud_playlist_id) VALUES "
            "(20, 2, 'their unsorted', 1, 1, 'U2'), (21, 2, 'theirs', 1, 0, 'P21'), (22, 1, 'mine', 1, 0, NULL), (1000, 1, 'other', 1, 0, NULL);"
            "UPDATE playlists SET cloud_playlist_id = 'U1' WHERE id = 1;"
            "INSERT INTO videos (id, title, kind, cloud_video_id) VALUES (1, 'one', 'local', 'V1'), (2, 'two', 'youtube_embed', 'V2'), (3, 'three', 'local', NULL);"
            "INSERT INTO video_states (video_id) VALUES (1), (2), (3);"
            "INSERT INTO playlist_videos (playlist_id, video_id, sort_order) VALUES (21, 1, 0), (21, 2, 1), (20, 2, 5), (1, 1, 0), (22, 3, 0), (1000, 3, 0);"));
        const QString file = l.source("one.mp4", "1");
        QVERIFY(l.sql(QStringLiteral("UPDATE videos SET file_path = '%1' WHERE id = 1").arg(file)));

        // From a regular playlist: into the same profile's own Unsorted.
        DB_OK(await(l.repo->removeVideoFromPlaylist(21, 1)));
        QCOMPARE(members(l, 21), QStringLiteral("2,1"));
        // The highest place in Unsorted was 5, so video 1 gets 6.
        QCOMPARE(members(l, 20), QStringLiteral("2,5;1,6"));
        QCOMPARE(l.push.calls, (QStringList{"member- 21 1", "member+ 20 1 6"}));
        // From Unsorted: gone everywhere, with its file and the membership deletions queued.
        l.push.calls.clear();
        DB_OK(await(l.repo->removeVideoFromPlaylist(20, 1)));
        QCOMPARE(l.text("SELECT COUNT(*) FROM playlist_videos WHERE video_id = 1"), QStringLiteral("0"));
        QCOMPARE(l.text("SELECT COUNT(*) FROM video_states WHERE video_id = 1"), QStringLiteral("0"));
        QCOMPARE(l.text("SELECT COUNT(*) FROM videos WHERE id = 1"), QStringLiteral("0"));
        QVERIFY(!QFile::exists(file));
        // P21 was queued by the first removal, since that membership was already gone at the
        // second; U1 shows that the membership in the other profile's playlist goes as well.
        QCOMPARE(l.text("SELECT entity_type || ':' || cloud_id FROM pending_sync_deletions ORDER BY 1"),
                 QStringLiteral("membership:P21:V1;membership:U1:V1;membership:U2:V1;video:V1"));
        QVERIFY(l.push.calls.isEmpty());

        // Deleting a playlist: its videos go to the end of Unsorted once; its cloud id is pushed.
        DB_OK(await(l.repo->deletePlaylist(21)));
        QCOMPARE(l.text("SELECT COUNT(*) FROM playlists WHERE id = 21"), QStringLiteral("0"));
        // Video 2 was already in Unsorted, so it keeps its single membership at 5 and no member
        // push is made.
        QCOMPARE(members(l, 20), QStringLiteral("2,5"));
        QCOMPARE(l.push.calls, QStringList{"playlist- P21"});
        l.push.calls.clear();
        DB_OK(await(l.repo->deletePlaylist(22)));
        // Unsorted of profile 1 is empty since video 1 was deleted, so video 3 starts at 0.
        QCOMPARE(members(l, 1), QStringLiteral("3,0"));
        QCOMPARE(l.push.calls, QStringList{"member+ 1 3 0"}); // no cloud id: no playlist push
        // Unsorted itself, and playlists of a profile without Unsorted, stay.
        l.push.calls.clear();
        // Profile 1 now has no Unsorted to take video 3, so deleting 1000 must do nothing, and
        // still report success.
        QVERIFY(l.sql("DELETE FROM playlists WHERE id = 1"));
        DB_OK(await(l.repo->deletePlaylist(1000)));
        DB_OK(await(l.repo->deletePlaylist(20)));
        QCOMPARE(l.text("SELECT id FROM playlists ORDER BY id"), QStringLiteral("20;1000"));
        QVERIFY(l.push.calls.isEmpty());
    }

    void moveAndRename()
    {
        LibraryFixture l;
        QVERIFY(l.sql("INSERT INTO playlists (id, profile_id, name, color) VALUES (2, 1, 'a', 1), (3, 1, 'b', 1);"
                      "INSERT INTO videos (id, title, kind) VALUES (7, 'v', 'local'), (8, 'w', 'local');"
                      "INSERT INTO playlist_videos (playlist_id, video_id, sort_order) VALUES (2, 7, 0), (2, 8, 1), (3, 8, 4);"));
        DB_OK(await(l.repo->moveVideoToPlaylist(2, 3, 7)));
        DB_OK(await(l.repo->moveVideoToPlaylist(2, 3, 8))); // already there: only the source goes
        // Source and target are the same: treated as done, with no change and no push.
        DB_OK(await(l.repo->moveVideoToPlaylist(3, 3, 8)));
        QCOMPARE(members(l, 2), QString());
        QCOMPARE(members(l, 3), QStringLiteral("8,4;7,5"));
        // Video 7 goes one past video 8's place 4. Its new membership is pushed before the old one
        // is removed, so at no point is it in neither playlist.
        QCOMPARE(l.push.calls, (QStringList{"member+ 3 7 5", "member- 2 7", "member- 2 8"}));
        l.push.calls.clear();
        DB_OK(await(l.repo->renameVideo(7, "  New name ")));
        // A title of blanks only is ignored without an error; New name stays, and no second rename
        // is pushed.
        DB_OK(await(l.repo->renameVideo(7, "   ")));
        DB_OK(await(l.repo->renamePlaylist(3, "Renamed")));
        const auto created = await(l.repo->createPlaylist(0xFF112233, "Fresh", 1));
        DB_OK(created);
        QCOMPARE(l.text("SELECT title FROM videos WHERE id = 7"), QStringLiteral("New name"));
        QCOMPARE(l.push.calls, (QStringList{"rename 7 New name", "playlist+ 3 Renamed 0",
                                            QStringLiteral("playlist+ %1 Fresh 0").arg(created.value())}));
        const auto list = await(l.repo->playlistsOf(1));
        DB_OK(list);
        QStringList names;
        for (const Playlist &p : list.value())
            names << p.name;
        // Unsorted leads; the other three all have sort order 0 and come in the order of their
        // ids.
        QCOMPARE(names, (QStringList{"未分類", "a", "Renamed", "Fresh"}));
    }

    void resultMessage_data()
    {
        QTest::addColumn<int>("added");
        QTest::addColumn<QStringList>("duplicates");
        QTest::addColumn<QString>("message");
        QTest::newRow("added") << 2 << QStringList{} << "Added 2";
        QTest::newRow("added and duplicates") << 1 << QStringList{"a", "b"} << "Added 1 (skipped duplicates: a, b)";
        // The same title twice means two files were skipped, so it is not folded into one.
        QTest::newRow("only duplicates") << 0 << QStringList{"a", "a"} << "Already added: a, a";
        QTest::newRow("nothing") << 0 << QStringList{} << "There were no files to add";
    }
    void resultMessage()
    {
        QFETCH(int, added);
        QFETCH(QStringList, duplicates);
        QFETCH(QString, message);
        AppLocalizationsEn en;
        QCOMPARE(addLocalFilesMessage(en, {added, duplicates}, en.ui91()), message);
    }

    void clearShareInboxRemovesTheFolder()
    {
        LibraryFixture l;
        const QString inbox = QDir(l.f.folders.applicationSupport()).filePath("share_inbox/sub");
        QVERIFY(QDir().mkpath(inbox));
        QCOMPARE(l.repo->shareInboxFolder(), QFileInfo(inbox).path());
        l.repo->clearShareInbox();
        QVERIFY(!QDir(QFileInfo(inbox).path()).exists());
        l.repo->clearShareInbox(); // nothing there: no failure
    }

    // Files of a second import, still waiting or still being written, survive
    // the first import's filing.
    void clearShareInboxKeepsOtherImports_data()
    {
        QTest::addColumn<QStringList>("keep");
        QTest::addColumn<bool>("running");
        QTest::addColumn<QStringList>("left");
        const QStringList all{".result_1.txt", "a.mp4", "b.mp4", "part"};
        // What is not on the keep list goes, hidden result file and part folder included.
        QTest::newRow("one still waiting") << QStringList{"b.mp4"} << false << QStringList{"b.mp4"};
        // While an import is running nothing is removed, even with an empty keep list, since the
        // files it is still writing are not named there.
        QTest::newRow("an import running") << QStringList{} << true << all;
    }
    void clearShareInboxKeepsOtherImports()
    {
        QFETCH(QStringList, keep);
        QFETCH(bool, running);
        QFETCH(QStringList, left);
        LibraryFixture l;
        const QDir inbox(l.repo->shareInboxFolder());
        QVERIFY(QDir().mkpath(inbox.filePath("part")));
        for (const char *name : {"a.mp4", "b.mp4", ".result_1.txt"}) {
            QFile f(inbox.filePath(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        // The keep list is matched by full path, so the bare names of the table are put under the
        // inbox first.
        QStringList keepPaths;
        for (const QString &k : keep)
            keepPaths << inbox.filePath(k);
        l.repo->clearShareInbox(keepPaths, running);
        QCOMPARE(inbox.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name), left);
    }
};

QTEST_MAIN(TestLibraryRepository)
#include "tst_library_repository.moc"
