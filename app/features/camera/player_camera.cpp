/*
 * Answers the player page's questions about clips and recording mode from the camera services.
 * clipMarks() gives a snapshot of what is known now, and followClips() reports when to take a new
 * one; both go through cached(), so they share one thumbnail job per clip.
 */
#include "player_camera.h"

#include "features/camera/model/record_mode.h"
#include "features/camera/model/recording_chunks.h"
#include "features/camera/view/camera_pip.h"

#include "core/async/while_alive.h"

PlayerCameraPanel *PlayerCamera::makePanel(PlayerController &player, QWidget *parent)
{
    return m_s.makePanel(player, parent);
}

bool PlayerCamera::recordsSoundOnly() { return m_s.recordMode().value() == RecordMode::audioOnly; }

void PlayerCamera::watchRecordMode(QObject *context, std::function<void()> changed)
{
    QObject::connect(&m_s.recordMode(), &RecordModeNotifier::changed, context, [changed] { changed(); });
}

QList<ClipMark> PlayerCamera::clipMarks(qint64 videoId)
{
    ChunkThumbnails &thumbs = m_s.thumbnails();
    QList<ClipMark> marks;
    for (const RecordingChunk &c : m_s.chunks().of(videoId).chunks()) {
        QFuture<std::optional<QString>> thumb = thumbs.cached(c.filePath);
        // A dropped job's future is finished but holds no result, so the count is checked before
        // result() is read.
        const bool known = thumb.isFinished() && thumb.resultCount() > 0 && thumb.result();
        marks.append({c.videoStartMs, c.durationMs, known ? *thumb.result() : QString()});
    }
    return marks;
}

QMetaObject::Connection PlayerCamera::followClips(qint64 videoId, QObject *context, std::function<void()> changed)
{
    RecordingChunksNotifier &clips = m_s.chunks().of(videoId);
    ChunkThumbnails &thumbs = m_s.thumbnails();
    auto refresh = [changed, context, &clips, &thumbs] {
        changed();
        // Shown again as each new thumbnail arrives.
        for (const RecordingChunk &c : clips.chunks()) {
            // Only unfinished answers are waited for; finished ones were already available to the
            // changed() call above.
            QFuture<std::optional<QString>> thumb = thumbs.cached(c.filePath);
            if (!thumb.isFinished())
                thenWhileAlive(thumb, context, [changed](const std::optional<QString> &) { changed(); });
        }
    };
    const QMetaObject::Connection follow = QObject::connect(&clips, &RecordingChunksNotifier::changed, context, refresh);
    // The signal tells only of later changes, so the present clips are handled by this direct
    // call.
    refresh();
    return follow;
}
