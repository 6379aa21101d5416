#pragma once

// The camera services of one account's scope.

#include "features/camera/model/camera_recorder.h"
#include "features/camera/model/record_mode.h"
#include "features/camera/model/recording_chunks.h"

#include "core/scope/scope.h"

extern const Provider<RecordModeNotifier> recordModeProvider;
extern const Provider<RecordingChunksFamily> recordingChunksProvider;
extern const Provider<ChunkThumbnails> chunkThumbnailProvider;
// Over the platform's camera and audio recorder and the open player.
extern const Provider<CameraRecorderNotifier> cameraRecorderProvider;
