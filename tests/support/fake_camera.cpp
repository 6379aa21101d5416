/*
 * Plays the camera and microphone for tests, turning each successful take into a real media file
 * whose length comes from the injected clock. Starting a take only notes the time; stopping it
 * works out the elapsed time, builds ffmpeg arguments and returns a future that ends with the
 * encoder. Controllers keep a reference to their FakeCamera for its switches, clock and file list,
 * so it must outlive them. Switches are read at each call and can be flipped between steps, and
 * the failures they cause arrive through the returned future.
 */
#include "fake_camera.h"

#include "core/platform/process_runner.h"
#include "core/time/clock.h"

#include <QFile>
#include <QPainter>
#include <QUuid>

#include <stdexcept>

namespace {

// Gives a future that has already failed; the error is thrown when the caller takes the result.
template<typename T>
QFuture<T> failWith(const char *why)
{
    return QtFuture::makeExceptionalFuture<T>(std::make_exception_ptr(std::runtime_error(why)));
}

// Microseconds as ffmpeg's seconds, with 1 ms as the least: 2,500,000 gives "2.500", and a take
// during which the clock stood still gives "0.001" rather than an empty length.
QString secondsOf(qint64 us) { return QString::number(double(qMax<qint64>(us, 1000)) / 1e6, 'f', 3); }

} // namespace

QFuture<void> runFakeEncoder(const QStringList &arguments)
{
    // Timed by QtClock, not by the test's clock: a hand-driven clock stands still while ffmpeg
    // works, so a limit on it would not run out.
    auto *process = new RunningProcess(QtClock::process());
    RunningProcess::Options options;
    // Only a hang guard: a loaded machine may take many seconds to encode a take.
    options.timeLimitUs = 120'000'000;
    QStringList all{QStringLiteral("-nostdin"), QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"),
                    QStringLiteral("error"), QStringLiteral("-y")};
    all += arguments;
    return process->start(QStringLiteral("ffmpeg"), all, options)
        .then(process, [process](const ProcessRunner::Result &r) {
            // Asked for before the checks, so the process object is freed on failure too. It is
            // deferred because this continuation runs in that object's own context.
            process->deleteLater();
            if (!r.started || r.timedOut || r.exitCode != 0)
                throw std::runtime_error(r.timedOut ? "ffmpeg killed after 120 s" : "ffmpeg failed");
        });
}

QImage fakeCameraFrame(int n, QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    QPainter p(&image);
    p.fillRect(QRect(0, 0, size.width() / 2, size.height()), QColor(220, 30, 30));
    p.fillRect(QRect(size.width() / 2, 0, size.width() - size.width() / 2, size.height()), QColor(30, 30, 220));
    // At the default width of 320 a step is 20 pixels: frame 1 has the mark at 20, frame 15 at
    // 300, and frame 16 is back at 0.
    const int step = size.width() / 16;
    p.fillRect(QRect((n * step) % size.width(), size.height() - 12, step, 12), Qt::white);
    return image;
}

FakeCamera::FakeCamera(Clock &clock, QString tempFolder, QList<CameraDescription> cameras)
    : cameras(std::move(cameras)), clock(clock), tempFolder(std::move(tempFolder))
{
}

QFuture<QList<CameraDescription>> FakeCamera::availableCameras()
{
    ++listings;
    if (!holdListings)
        return QtFuture::makeReadyFuture(cameras);
    // Held by shared_ptr because a QPromise can be moved but not copied.
    auto promise = std::make_shared<QPromise<QList<CameraDescription>>>();
    promise->start();
    m_heldListings.append(promise);
    return promise->future();
}

void FakeCamera::releaseListings()
{
    holdListings = false;
    // The flag is cleared and the list emptied first, so a listener that asks again while being
    // answered gets its reply at once and does not change the list being walked. The cameras given
    // are those of now, not of when the listing was asked for.
    for (const auto &promise : std::exchange(m_heldListings, {})) {
        promise->addResult(cameras);
        promise->finish();
    }
}

std::unique_ptr<CameraController> FakeCamera::createController(const CameraDescription &camera, bool enableAudio)
{
    created << QStringLiteral("%1 audio=%2").arg(camera.name).arg(enableAudio ? 1 : 0);
    auto controller = std::make_unique<FakeCameraController>(*this, enableAudio);
    last = controller.get();
    return controller;
}

FakeCameraController::FakeCameraController(FakeCamera &owner, bool audio) : m_owner(owner), m_audio(audio) {}

FakeCameraController::~FakeCameraController()
{
    // An older controller may die after a newer one was made; `last` must then keep pointing to
    // the newer.
    if (m_owner.last == this)
        m_owner.last = nullptr;
}

QFuture<void> FakeCameraController::initialize()
{
    if (m_owner.switches.initFails)
        return failWith<void>("camera could not be opened");
    m_initialized = true;
    // The first picture, frame 0, is ready before the caller sees initialization finish.
    nextFrame();
    return QtFuture::makeReadyFuture();
}

void FakeCameraController::nextFrame()
{
    m_frame = fakeCameraFrame(m_frames++);
    Q_EMIT previewFrameChanged();
}

QFuture<void> FakeCameraController::startVideoRecording()
{
    if (m_owner.switches.startFails)
        return failWith<void>("recording could not start");
    m_startedUs = m_owner.clock.nowUs();
    return QtFuture::makeReadyFuture();
}

QFuture<QString> FakeCameraController::stopVideoRecording()
{
    if (!m_startedUs)
        return failWith<QString>("no recording runs");
    // The start time is cleared before the failure switch is read, so a stop that fails still ends
    // the take and a second stop reports that none runs.
    const qint64 elapsed = m_owner.clock.nowUs() - *std::exchange(m_startedUs, std::nullopt);
    if (m_owner.switches.stopFails)
        return failWith<QString>("recording could not stop");
    const QString path =
        m_owner.tempFolder + QStringLiteral("/cam_%1.mp4").arg(QUuid::createUuid().toString(QUuid::Id128));
    // Listed before the encoder starts, so the path is known while the file is still being
    // written.
    m_owner.tempFiles << path;
    const QString t = secondsOf(elapsed);
    QStringList args{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                     QStringLiteral("testsrc2=size=1280x720:rate=30")};
    if (m_audio)
        args += {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                 QStringLiteral("sine=frequency=440:sample_rate=44100")};
    // The test sources have no end of their own. Placed after the inputs, -t limits the output,
    // picture and sound alike.
    args += {QStringLiteral("-t"), t, QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"),
             QStringLiteral("ultrafast"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p")};
    if (m_audio)
        args += {QStringLiteral("-c:a"), QStringLiteral("aac")};
    args += {QStringLiteral("-movflags"), QStringLiteral("+faststart"), path};
    // The path is handed out only once the encoder is done; an encoder error skips this step and
    // reaches the caller.
    return runFakeEncoder(args).then([path] { return path; });
}

QFuture<void> FakeCameraController::dispose()
{
    m_disposed = true;
    m_initialized = false;
    return QtFuture::makeReadyFuture();
}

QFuture<QList<AudioDeviceInfo>> FakeAudioRecorder::inputDevices()
{
    return QtFuture::makeReadyFuture(QList<AudioDeviceInfo>{{QStringLiteral("fake"), QStringLiteral("Fake microphone")}});
}

QFuture<bool> FakeAudioRecorder::hasPermission()
{
    calls << QStringLiteral("permission");
    return QtFuture::makeReadyFuture(!m_switches.micRefused);
}

QFuture<void> FakeAudioRecorder::start(const QString &path)
{
    calls << QStringLiteral("start");
    m_path = path;
    m_startedUs = m_clock.nowUs();
    return QtFuture::makeReadyFuture();
}

QFuture<void> FakeAudioRecorder::stop()
{
    calls << QStringLiteral("stop");
    // Stopping with no take running succeeds here, unlike the camera controller's stop, which
    // fails.
    if (!m_startedUs)
        return QtFuture::makeReadyFuture();
    const qint64 elapsed = m_clock.nowUs() - *std::exchange(m_startedUs, std::nullopt);
    // Reports success although nothing was written to the path given at start.
    if (m_switches.audioLeavesNoFile)
        return QtFuture::makeReadyFuture();
    return runFakeEncoder({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                           QStringLiteral("sine=frequency=523:sample_rate=44100"), QStringLiteral("-t"),
                           secondsOf(elapsed), QStringLiteral("-ac"), QStringLiteral("2"), QStringLiteral("-ar"),
                           QStringLiteral("44100"), QStringLiteral("-c:a"), QStringLiteral("aac"),
                           QStringLiteral("-profile:a"), QStringLiteral("aac_low"), QStringLiteral("-b:a"),
                           QStringLiteral("128k"), m_path});
}
