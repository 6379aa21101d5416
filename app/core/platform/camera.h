#pragma once

#include <QFuture>
#include <QImage>
#include <QList>
#include <QObject>
#include <QSize>
#include <QString>

#include <memory>

enum class CameraLensDirection { front, back, external };

// One camera as the platform lists it.
struct CameraDescription
{
    QString name;
    CameraLensDirection lensDirection = CameraLensDirection::external;
    QString id; // the platform's device id; empty when the name is enough
    friend bool operator==(const CameraDescription &, const CameraDescription &) = default;
};

// One opened camera: preview frames while initialized, one video take at a time.
// Failures end the futures with an exception whose text says why. UI thread.
class CameraController : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    virtual QFuture<void> initialize() = 0;
    virtual bool isInitialized() const = 0;
    virtual QFuture<void> startVideoRecording() = 0;
    // The camera's own output file; the caller copies it where it belongs.
    virtual QFuture<QString> stopVideoRecording() = 0;
    // Ends a running take unsaved and releases the device.
    virtual QFuture<void> dispose() = 0;
    // The latest preview picture; null before the first.
    virtual QImage previewFrame() const = 0;

Q_SIGNALS:
    void previewFrameChanged();
};

class Camera
{
public:
    virtual ~Camera() = default;
    virtual QFuture<QList<CameraDescription>> availableCameras() = 0;
    // A controller at the camera's high-resolution format (nearest 1280x720),
    // recording sound with the picture when `enableAudio`.
    virtual std::unique_ptr<CameraController> createController(const CameraDescription &camera, bool enableAudio) = 0;
};

// The cameras QtMultimedia lists. No capture session is built while no video
// input exists: the backends hang or crash on a null device.
class QtCamera final : public Camera
{
public:
    QFuture<QList<CameraDescription>> availableCameras() override;
    std::unique_ptr<CameraController> createController(const CameraDescription &camera, bool enableAudio) override;
};
