#pragma once

#include <QFuture>
#include <QList>
#include <QString>

#include <memory>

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

// The microphone as a recorder of sound-only takes: AAC-LC at 128 kbit/s, 44.1 kHz,
// two channels, without automatic gain, echo cancellation or noise suppression.
// Failures end the futures with an exception whose text says why. UI thread.
class AudioRecorder : public MicrophoneList
{
public:
    // False when no microphone may or can be used.
    virtual QFuture<bool> hasPermission() = 0;
    virtual QFuture<void> start(const QString &path) = 0;
    // Ends the take; the file is complete when the future is.
    virtual QFuture<void> stop() = 0;
};

// QtMultimedia's capture of the default input. No capture session is built
// while the default input is null: the backends hang or crash on one.
class QtAudioRecorder final : public AudioRecorder
{
public:
    QtAudioRecorder();
    ~QtAudioRecorder() override;
    QFuture<QList<AudioDeviceInfo>> inputDevices() override;
    QFuture<bool> hasPermission() override;
    QFuture<void> start(const QString &path) override;
    QFuture<void> stop() override;

private:
    struct Session;
    std::unique_ptr<Session> m_session;
};
