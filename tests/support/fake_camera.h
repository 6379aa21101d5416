#pragma once

// The platform's camera and microphone as tests meet them: cameras from a table,
// switches that make each step fail, a preview picture (red left half, blue right
// half, a white mark that moves one step per frame), and takes that ffmpeg really
// encodes at stop, as long as the injected clock says the take ran.

#include "core/platform/audio_recorder.h"
#include "core/platform/camera.h"

#include <QPromise>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

class Clock;

struct FakeCameraSwitches
{
    bool initFails = false;
    bool startFails = false;
    bool stopFails = false;
    bool micRefused = false;
    bool audioLeavesNoFile = false; // a sound-only stop that wrote nothing
};

class FakeCamera : public Camera
{
public:
    // Takes are timed on `clock`; their temporary files go to `tempFolder`.
    FakeCamera(Clock &clock, QString tempFolder, QList<CameraDescription> cameras = {});

    QList<CameraDescription> cameras;
    FakeCameraSwitches switches;
    int listings = 0;
    // While set, listings wait until releaseListings() answers them.
    bool holdListings = false;
    void releaseListings();
    QStringList created; // "<name> audio=<0|1>" per controller made
    CameraController *last = nullptr; // the newest controller, while it lives
    QStringList tempFiles;            // every take the camera wrote

    QFuture<QList<CameraDescription>> availableCameras() override;
    std::unique_ptr<CameraController> createController(const CameraDescription &camera, bool enableAudio) override;

    Clock &clock;
    QString tempFolder;

private:
    QList<std::shared_ptr<QPromise<QList<CameraDescription>>>> m_heldListings;
};

// The preview picture of frame n at the given size.
QImage fakeCameraFrame(int n, QSize size = {320, 180});

class FakeCameraController : public CameraController
{
    Q_OBJECT
public:
    FakeCameraController(FakeCamera &owner, bool audio);
    ~FakeCameraController() override;
    QFuture<void> initialize() override;
    bool isInitialized() const override { return m_initialized; }
    QFuture<void> startVideoRecording() override;
    QFuture<QString> stopVideoRecording() override;
    QFuture<void> dispose() override;
    QImage previewFrame() const override { return m_frame; }
    // The next preview frame.
    void nextFrame();
    bool disposed() const { return m_disposed; }

private:
    FakeCamera &m_owner;
    bool m_audio;
    bool m_initialized = false;
    bool m_disposed = false;
    std::optional<qint64> m_startedUs;
    int m_frames = 0;
    QImage m_frame;
};

class FakeAudioRecorder : public AudioRecorder
{
public:
    FakeAudioRecorder(Clock &clock, FakeCameraSwitches &switches) : m_clock(clock), m_switches(switches) {}
    QFuture<QList<AudioDeviceInfo>> inputDevices() override;
    QFuture<bool> hasPermission() override;
    QFuture<void> start(const QString &path) override;
    QFuture<void> stop() override;
    QStringList calls;

private:
    Clock &m_clock;
    FakeCameraSwitches &m_switches;
    QString m_path;
    std::optional<qint64> m_startedUs;
};

// Runs ffmpeg with the arguments (after the common ones), at most 5 s; throws when
// it fails or is killed.
QFuture<void> runFakeEncoder(const QStringList &arguments);

// A real recorder over the fakes, on a hand-driven clock.
#include "features/camera/model/camera_recorder.h"
#include "features/camera/model/record_mode.h"
#include "fake_clock.h"

struct FakeRecorderRig
{
    FakeClock clock;
    QTemporaryDir dir;
    FakeCamera camera{clock, dir.path()};
    FakeAudioRecorder audio{clock, camera.switches};
    RecordModeNotifier mode{nullptr};
    std::unique_ptr<CameraRecorderNotifier> recorder;

    QString recordings() const { return dir.filePath(QStringLiteral("support/recordings")); }
    CameraRecorderNotifier &make(AppDatabase &db, std::function<PlayerController *()> player = {},
                                 decltype(CameraRecorderDeps::addChunk) addChunk = {})
    {
        CameraRecorderDeps deps;
        deps.camera = &camera;
        deps.audio = &audio;
        deps.db = &db;
        deps.clock = &clock;
        deps.recordMode = &mode;
        deps.recordingsFolder = recordings();
        deps.player = std::move(player);
        deps.addChunk = std::move(addChunk);
        recorder = std::make_unique<CameraRecorderNotifier>(std::move(deps));
        return *recorder;
    }
};
