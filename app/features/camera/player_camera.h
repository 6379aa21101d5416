#pragma once

#include "features/player/view/camera_port.h"

#include <functional>

class CameraPip;
class ChunkThumbnails;
class RecordModeNotifier;
class RecordingChunksFamily;

// The camera's side of the player page, over one account's camera services.
// Each service is asked for on first use: the page needs none of them until its
// camera panel opens.
class PlayerCamera final : public PlayerCameraPort
{
public:
    using MakePanel = std::function<CameraPip *(PlayerController &player, QWidget *parent)>;
    struct Services
    {
        std::function<RecordModeNotifier &()> recordMode;
        std::function<RecordingChunksFamily &()> chunks;
        std::function<ChunkThumbnails &()> thumbnails;
        MakePanel makePanel;
    };
    explicit PlayerCamera(Services services) : m_s(std::move(services)) {}

    PlayerCameraPanel *makePanel(PlayerController &player, QWidget *parent) override;
    bool recordsSoundOnly() override;
    void watchRecordMode(QObject *context, std::function<void()> changed) override;
    QList<ClipMark> clipMarks(qint64 videoId) override;
    QMetaObject::Connection followClips(qint64 videoId, QObject *context, std::function<void()> changed) override;

private:
    Services m_s;
};
