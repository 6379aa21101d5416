/*
 * Lists PortAudio's input devices inside one initialize and terminate pair, giving an empty list
 * when initializing fails.
 */
#include "audio_recorder.h"

#include <portaudio.h>

QFuture<QList<AudioDeviceInfo>> PortAudioMicrophoneList::inputDevices()
{
    QList<AudioDeviceInfo> devices;
    // Each listing opens its own session: a device plugged in since shows up.
    if (Pa_Initialize() != paNoError)
        return QtFuture::makeReadyFuture(devices);
    const PaDeviceIndex count = Pa_GetDeviceCount();
    for (PaDeviceIndex i = 0; i < count; ++i) {
        const PaDeviceInfo *info = Pa_GetDeviceInfo(i);
        if (!info || info->maxInputChannels <= 0 || !info->name)
            continue;
        // Copied into a QString because PortAudio owns the device info and its name only lasts
        // until Pa_Terminate().
        const QString name = QString::fromUtf8(info->name);
        devices.append({name, name});
    }
    Pa_Terminate();
    return QtFuture::makeReadyFuture(devices);
}
