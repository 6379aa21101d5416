#pragma once

#include "features/settings/model/setting_enums.h"

#include "core/platform/camera.h"

#include <QFuture>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class AppDatabase;
class AudioRecorder;
class Clock;
class ClockTimer;
class PlayerController;
class RecordModeNotifier;
struct PlayerState;

enum class CameraStatus { uninitialized, initializing, ready, recording, error };

// "CameraStatus.ready" and so on, for diagnostics.
QString cameraStatusName(CameraStatus status);

struct CameraRecorderState
{
    CameraStatus status = CameraStatus::uninitialized;
    std::optional<QString> errorMessage;      // a "palvo:err:" code or a failure's text
    std::optional<QString> lastRecordingPath; // the last saved take
    QList<CameraDescription> cameras;         // in the order the camera interface lists them
    int selectedCameraIndex = 0;
    std::optional<int> countdownRemaining;    // seconds before the take starts
    friend bool operator==(const CameraRecorderState &, const CameraRecorderState &) = default;
};

// What the settings page's camera card needs of the recorder: the cameras, the
// chosen one, and the failure to show.
class CameraChoice : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    const CameraRecorderState &state() const { return m_state; }
    // Refreshes the cameras and the chosen index without opening a camera; no
    // camera gives status error with "palvo:err:no_camera".
    virtual QFuture<void> loadCameraList() = 0;
    // Makes the named camera the chosen one and stores its name; an unknown
    // name changes nothing.
    virtual QFuture<void> selectCameraByName(const QString &name) = 0;

Q_SIGNALS:
    void changed(const CameraRecorderState &state);

protected:
    void setState(CameraRecorderState state)
    {
        if (state == m_state)
            return;
        m_state = std::move(state);
        Q_EMIT changed(m_state);
    }
    CameraRecorderState m_state;
};

// What the recorder works with; the scope's provider fills it.
struct CameraRecorderDeps
{
    Camera *camera = nullptr;
    AudioRecorder *audio = nullptr;
    AppDatabase *db = nullptr;         // the chosen camera's name and the countdown setting
    Clock *clock = nullptr;            // the countdown and a take's length
    RecordModeNotifier *recordMode = nullptr;
    QString recordingsFolder;          // takes are saved here
    std::function<qint64()> epochMs;   // take names; the system time when empty
    std::function<PlayerController *()> player; // the open player, or null
    // Stores a take as a clip of the video (see RecordingChunksNotifier::addChunk).
    std::function<QFuture<void>(qint64 videoId, qint64 startMs, qint64 durationMs, const QString &path,
                                const QString &kind)>
        addChunk;
};

// The scope's one camera recorder: lists and opens cameras, counts down, records
// a take (camera, or sound only), saves it under "recordings" as "rec_<ms>.mp4" or
// ".m4a", adds it as a clip at the video time it began, then replays the video
// from there. Pausing the video ends a take. UI thread.
class CameraRecorderNotifier : public CameraChoice
{
    Q_OBJECT
public:
    explicit CameraRecorderNotifier(CameraRecorderDeps deps, QObject *parent = nullptr);
    ~CameraRecorderNotifier() override; // disposes; a running take is not saved

    // The opened camera; null before the first opening and in sound-only mode.
    CameraController *controller() const { return m_controller.get(); }
    bool isRecording() const { return m_state.status == CameraStatus::recording; }

    QFuture<void> initialize();
    QFuture<void> loadCameraList() override;
    QFuture<void> selectCameraByName(const QString &name) override;
    QFuture<void> switchCamera();
    QFuture<void> applyRecordMode(RecordMode mode);
    QFuture<void> startRecording();
    QFuture<void> stopRecording();
    void cancelCountdown();

private:
    struct Take
    {
        qint64 videoId = 0;
        qint64 startMs = 0;
        qint64 startedUs = 0;
    };
    struct Edit; // a state change: clears the error unless it names one
    struct CameraPick
    {
        QList<CameraDescription> cameras;
        int index = 0;
    };

    // Lists the cameras and chooses the stored one, else a front one, else the
    // first; none (with the error set) when no camera is listed. A failure is
    // passed on.
    QFuture<std::optional<CameraPick>> pickCamera();

    QFuture<void> initController(CameraDescription camera);
    QFuture<void> startActual();
    QFuture<int> countdownSeconds();
    int chooseCamera(const QList<CameraDescription> &cameras, const std::optional<QString> &stored) const;
    QFuture<std::optional<QString>> storedCameraName();
    void storeCameraName(const QString &name);
    void onPlayer(const PlayerState &state);
    void followPlayer();
    RecordMode mode() const;
    void set(const std::function<void(CameraRecorderState &)> &change);
    void setError(const QString &message);
    QString takePath(const QString &extension) const;

    CameraRecorderDeps m_deps;
    std::unique_ptr<CameraController> m_controller;
    std::unique_ptr<ClockTimer> m_countdown;
    QPointer<PlayerController> m_followed;
    QMetaObject::Connection m_playerConnection;
    bool m_wasPlaying = false;
    std::optional<Take> m_take;
    std::optional<QString> m_audioPath;
    bool m_stopping = false;
};
