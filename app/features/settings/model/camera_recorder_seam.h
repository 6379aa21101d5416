#pragma once

#include "core/scope/scope.h"

#include <QFuture>
#include <QList>
#include <QObject>
#include <QString>

#include <optional>

// What the settings page's camera card needs of the scope's camera recorder,
// which the camera work provides; until then the null form below lists no
// camera. UI thread.

enum class CameraStatus { uninitialized, initializing, ready, recording, error };
enum class CameraLensDirection { front, back, external };

struct CameraDescription
{
    QString name;
    CameraLensDirection lensDirection = CameraLensDirection::external;
    friend bool operator==(const CameraDescription &, const CameraDescription &) = default;
};

// The fields of the recorder's state that views read.
struct CameraRecorderState
{
    CameraStatus status = CameraStatus::uninitialized;
    std::optional<QString> errorMessage; // a "palvo:err:" code or a failure's text
    QList<CameraDescription> cameras;     // in the order the camera interface lists them
    int selectedCameraIndex = 0;
    friend bool operator==(const CameraRecorderState &, const CameraRecorderState &) = default;
};

class CameraRecorderSeam : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    const CameraRecorderState &state() const { return m_state; }
    // Refreshes the cameras and the selected index without opening a camera;
    // no camera gives status error with "palvo:err:no_camera".
    virtual QFuture<void> loadCameraList();
    // Makes the named camera the chosen one and stores its name; an unknown
    // name changes nothing.
    virtual QFuture<void> selectCameraByName(const QString &name);

Q_SIGNALS:
    void changed(const CameraRecorderState &state);

protected:
    void setState(CameraRecorderState state);

private:
    CameraRecorderState m_state;
};

inline const Provider<CameraRecorderSeam> cameraRecorderProvider{
    [](Scope &) { return std::make_unique<CameraRecorderSeam>(); }};
