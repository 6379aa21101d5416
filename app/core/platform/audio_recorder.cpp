#include "microphone_list.h"

#include <QAudioDevice>
#include <QMediaDevices>

QFuture<QList<AudioDeviceInfo>> QtMicrophoneList::inputDevices()
{
    QList<AudioDeviceInfo> devices;
    for (const QAudioDevice &device : QMediaDevices::audioInputs())
        devices.append({QString::fromUtf8(device.id()), device.description()});
    return QtFuture::makeReadyFuture(devices);
}
