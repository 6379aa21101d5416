/*
 * Formats and finds the notes pinned to moments of a video, and saves or deletes them. Both
 * changes run as a database job followed by a step that pushes the result, so nothing is pushed
 * after a failed job. The push service is looked up only in that later step and may be absent,
 * which still counts as success.
 */
#include "time_notes.h"

#include "features/player/model/player_seams.h"

#include "core/db/app_database.h"
#include "core/time/stamp.h"

#include <cstdlib>

QString formatNoteTime(qint64 ms)
{
    // Negative times show as 00:00, and minutes run on past an hour: 3,725,000 ms gives 62:05.
    const qint64 seconds = std::max<qint64>(0, ms) / 1000;
    return QStringLiteral("%1:%2").arg(seconds / 60, 2, 10, QLatin1Char('0')).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

std::optional<VideoNote> currentNote(const QList<VideoNote> &notes, qint64 positionMs)
{
    constexpr qint64 kNearMs = 1500;
    std::optional<VideoNote> best;
    qint64 bestDistance = 0;
    for (const VideoNote &n : notes) {
        const qint64 d = std::llabs(n.positionMs - positionMs);
        // At equal distance the later note in the list wins: at 10,000 ms, notes at 9,000 and
        // 11,000 give the second.
        if (d <= kNearMs && (!best || d <= bestDistance)) {
            best = n;
            bestDistance = d;
        }
    }
    return best;
}

QFuture<DbStatus> TimeNoteEditor::save(qint64 videoId, qint64 positionMs, const std::optional<VideoNote> &edited,
                                       const QString &text)
{
    const QString body = text.trimmed();
    if (body.isEmpty())
        return QtFuture::makeReadyFuture(DbStatus(DbError::invalidData(QStringLiteral("blank note"))));
    // An edit needs just the id: it changes text and stamp, and the note keeps its stored position
    // whatever positionMs says.
    const std::optional<qint64> editedId = edited ? std::optional<qint64>(edited->id) : std::nullopt;
    return m_db
        .run([notes = m_db.videoNotes(), videoId, positionMs, editedId, body](SqlSession &s) {
            qint64 id = 0;
            // Stamped, so that an older note of the service does not replace the edit at the next pull.
            const QString now = syncStampNow();
            if (editedId) {
                VideoNotesCompanion change;
                change.body = body;
                change.updatedAtIso = now;
                s.update(notes, change, notes.id.eq(*editedId));
                id = *editedId;
            } else {
                id = s.insert(notes, VideoNotesCompanion::insert(videoId, body, {.positionMs = positionMs, .updatedAtIso = now}));
            }
            // Read back so that the push carries the full row; if the edited note is gone, there
            // is no row and nothing is pushed.
            return s.getSingle(Select(notes).where(notes.id.eq(id)));
        })
        .then([push = m_push](const DbResult<std::optional<VideoNote>> &read) -> DbStatus {
            if (!read.ok())
                return read.error();
            if (read.value())
                if (PlayerPushService *p = push ? push() : nullptr)
                    p->pushNoteUpsert(*read.value());
            return std::monostate{};
        });
}

QFuture<DbStatus> TimeNoteEditor::remove(qint64 noteId)
{
    return m_db
        .run([notes = m_db.videoNotes(), noteId](SqlSession &s) {
            // Read before the removal, since the cloud id goes with the row.
            const std::optional<VideoNote> row = s.getSingle(Select(notes).where(notes.id.eq(noteId)));
            s.remove(notes, notes.id.eq(noteId));
            // Empty covers both a missing note and one without a cloud id; neither is pushed.
            return row ? row->cloudNoteId.value_or(QString()) : QString();
        })
        .then([push = m_push](const DbResult<QString> &cloudId) -> DbStatus {
            if (!cloudId.ok())
                return cloudId.error();
            if (!cloudId.value().isEmpty())
                if (PlayerPushService *p = push ? push() : nullptr)
                    p->pushNoteDelete(cloudId.value());
            return std::monostate{};
        });
}
