#pragma once

#include <QFuture>
#include <QList>
#include <QString>

// A microphone: the id handed to the capture library and the name shown.
struct AudioDeviceInfo
{
    QString id;
    QString label;

    friend bool operator==(const AudioDeviceInfo &, const AudioDeviceInfo &) = default;
};

// The platform's list of audio inputs, in its order. Empty when listing fails.
class MicrophoneList
{
public:
    virtual ~MicrophoneList() = default;
    virtual QFuture<QList<AudioDeviceInfo>> inputDevices() = 0;
};

// The inputs PortAudio reports, named as the capture library looks them up
// (exact input name), so a listed id always starts capture on that device.
class PortAudioMicrophoneList final : public MicrophoneList
{
public:
    QFuture<QList<AudioDeviceInfo>> inputDevices() override;
};
