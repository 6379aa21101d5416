#pragma once

#include "voice_state.h"

#include <QFuture>

// The platform's list of audio inputs, in its order. Empty when listing fails.
class MicrophoneList
{
public:
    virtual ~MicrophoneList() = default;
    virtual QFuture<QList<AudioDeviceInfo>> inputDevices() = 0;
};

// The inputs Qt Multimedia reports: its device id and description.
class QtMicrophoneList final : public MicrophoneList
{
public:
    QFuture<QList<AudioDeviceInfo>> inputDevices() override;
};
