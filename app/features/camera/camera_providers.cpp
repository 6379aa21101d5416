/*
 * Wires up the camera services for one scope: each factory takes what it needs from that scope or
 * from Platform. The recorder reaches the player and the chunk lists only through callbacks, so it
 * holds neither of them itself.
 */
#include "camera_providers.h"

#include "features/library/model/mpv_frame_grabber.h"
#include "features/player/model/player_controller.h"
#include "features/settings/settings_providers.h"

#include "core/db/app_database.h"
#include "core/platform/platform.h"
#include "core/time/clock.h"

#include <QDir>

const Provider<RecordModeNotifier> recordModeProvider{
    [](Scope &s) { return std::make_unique<RecordModeNotifier>(&s.get(settingsRepositoryProvider)); }};

const Provider<RecordingChunksFamily> recordingChunksProvider{
    [](Scope &s) { return std::make_unique<RecordingChunksFamily>(s.get(appDatabaseProvider)); }};

const Provider<ChunkThumbnails> chunkThumbnailProvider{
    [](Scope &) { return std::make_unique<ChunkThumbnails>(makeMpvFrameGrabber); }};

const Provider<CameraRecorderNotifier> cameraRecorderProvider{[](Scope &s) {
    CameraRecorderDeps deps;
    deps.camera = &Platform::camera();
    deps.audio = &Platform::audioRecorder();
    deps.db = &s.get(appDatabaseProvider);
    deps.clock = &s.get(clockProvider);
    deps.recordMode = &s.get(recordModeProvider);
    deps.recordingsFolder = QDir(Platform::folders().applicationSupport()).filePath(QStringLiteral("recordings"));
    // The holder is captured, not the player inside it, so each call of deps.player gives the
    // player that is current at that moment.
    CurrentPlayer *current = &s.get(currentPlayerProvider);
    deps.player = [current] { return current->get(); };
    RecordingChunksFamily *chunks = &s.get(recordingChunksProvider);
    deps.addChunk = [chunks](qint64 videoId, qint64 startMs, qint64 durationMs, const QString &path,
                             const QString &kind) { return chunks->of(videoId).addChunk(startMs, durationMs, path, kind); };
    // epochMs stays unset here, so the notifier's constructor fills in the system time.
    return std::make_unique<CameraRecorderNotifier>(std::move(deps));
}};
