// The time notes a video's caption and notes panel read, over a real database file.
#include "../../../core/db/db_test_support.h"

#include "features/player/model/notes_by_video.h"

#include <QSignalSpy>

namespace {

// The word "none" stands for a stream that holds no list at all, so it can't be confused with a
// loaded but empty list, which gives an empty string.
QString bodies(const VideoNotesStream &stream)
{
    if (!stream.notes())
        return QStringLiteral("none");
    QStringList out;
    for (const VideoNote &n : *stream.notes())
        out << QStringLiteral("%1@%2").arg(n.body).arg(n.positionMs);
    return out.join(QLatin1Char(','));
}

struct NotesWorld
{
    // Declared before notes, so it is destroyed after it: notes is built on the database this
    // fixture owns.
    DbFixture f;
    std::unique_ptr<NotesByVideo> notes;

    bool start()
    {
        if (!f.open())
            return false;
        notes = std::make_unique<NotesByVideo>(*f.db);
        return RawDb(f.path()).exec(QStringLiteral("INSERT INTO videos (id, title, kind) VALUES (21, 'a', 'local'), "
                                                   "(22, 'b', 'local');"));
    }
    // Returns the new note's id, or -1 when the insert fails. The tests ignore the id and notice a
    // failure through the list they then expect.
    qint64 add(qint64 video, qint64 ms, const QString &body)
    {
        const auto id = await(f.db->insert(f.db->videoNotes(), VideoNotesCompanion::insert(video, body, {.positionMs = ms})));
        return id.ok() ? id.value() : -1;
    }
    // Lets every queued database job and the answers it sent run.
    void settle()
    {
        await(f.db->customStatement(QStringLiteral("SELECT 1")));
        QCoreApplication::processEvents();
    }
};

} // namespace

// The class lives in a .cpp file, so the .moc include at the end is needed for its Q_OBJECT code
// to be compiled.
class TestNotesByVideo : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void notesRiseByTimeAndFollowTheTable()
    {
        NotesWorld w;
        QVERIFY(w.start());
        VideoNotesStream &first = w.notes->forVideo(21);
        // Asking twice for the same video must give the very same stream object, hence the
        // comparison of addresses.
        QCOMPARE(&w.notes->forVideo(21), &first);
        QTRY_COMPARE(bodies(first), QString());
        QSignalSpy changed(&first, &VideoNotesStream::changed);

        w.add(21, 12500, QStringLiteral("turn"));
        w.add(21, 10000, QStringLiteral("jump"));
        w.add(21, 10000, QStringLiteral("land")); // same time: after the earlier note
        w.add(22, 5000, QStringLiteral("other"));
        QTRY_COMPARE(bodies(first), QStringLiteral("jump@10000,land@10000,turn@12500"));
        VideoNotesStream &second = w.notes->forVideo(22);
        QTRY_COMPARE(bodies(second), QStringLiteral("other@5000"));

        // Another video's note changes nothing here.
        w.settle();
        // Counted only after settling, or a notice still under way from the earlier inserts would
        // be taken for one caused by video 22.
        const qsizetype before = changed.size();
        w.add(22, 7000, QStringLiteral("more"));
        QTRY_COMPARE(bodies(second), QStringLiteral("other@5000,more@7000"));
        w.settle();
        QCOMPARE(changed.size(), before);

        // Edits and deletions through plain SQL arrive with the change notice.
        QVERIFY(RawDb(w.f.path()).exec(QStringLiteral("UPDATE video_notes SET position_ms = 9000 WHERE body = 'turn';"
                                                      "DELETE FROM video_notes WHERE body = 'jump';")));
        // The raw connection writes past f.db, so the streams learn of the change only through
        // this call. The edit moves turn from 12500 to 9000, ahead of land at 10000.
        w.f.db->notifySyncTablesChanged();
        QTRY_COMPARE(bodies(first), QStringLiteral("turn@9000,land@10000"));
        QVERIFY(!first.error());
    }

    void aFailedReadShowsNoNotes()
    {
        NotesWorld w;
        QVERIFY(w.start());
        w.add(21, 1000, QStringLiteral("jump"));
        VideoNotesStream &stream = w.notes->forVideo(21);
        QTRY_COMPARE(bodies(stream), QStringLiteral("jump@1000"));
        // With the table renamed, the next read fails. The notes shown before must then go, not
        // stay beside the error.
        QVERIFY(RawDb(w.f.path()).exec(QStringLiteral("ALTER TABLE video_notes RENAME TO video_notes_gone;")));
        w.f.db->notifySyncTablesChanged();
        QTRY_VERIFY(stream.error().has_value());
        QCOMPARE(bodies(stream), QStringLiteral("none"));
        // The next result that differs brings the notes back.
        QVERIFY(RawDb(w.f.path()).exec(QStringLiteral("ALTER TABLE video_notes_gone RENAME TO video_notes;")));
        // Inserted through f.db, so no separate notice is needed for the stream to read again.
        w.add(21, 2000, QStringLiteral("land"));
        QTRY_COMPARE(bodies(stream), QStringLiteral("jump@1000,land@2000"));
        QVERIFY(!stream.error());
    }
};

QTEST_GUILESS_MAIN(TestNotesByVideo)
#include "tst_notes_by_video.moc"
