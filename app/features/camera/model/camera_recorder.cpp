/*
 * Takes a camera from listing to ready and turns each take into a file and a chunk on the open
 * video's timeline. startRecording pauses the player, counts down and hands over to startActual;
 * stopRecording saves the file, registers the chunk and replays the stretch. The player steers it
 * too, since going from playing to paused ends a running take or a countdown. The asynchronous
 * steps are coroutines that the notifier may not outlive, so they check a QPointer after a wait
 * before they use its members again.
 */
#include "camera_recorder.h"

#include "record_mode.h"

#include "features/player/model/player_controller.h"
#include "features/settings/model/settings_repository.h"

#include "core/async/coro.h"
#include "core/db/app_database.h"
#include "core/errors.h"
#include "core/log.h"
#include "core/platform/audio_recorder.h"
#include "core/time/clock.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QPromise>

#include <stdexcept>

namespace {

constexpr char kCameraRecorderLogTag[] = "CamRec";
// A pause or play asked of the player is awaited until it reports, at most this long.
constexpr int kPlayerReportLimitMs = 1000;

// Completes when the player reports `playing`, or after the limit.
QFuture<void> untilPlayerReports(PlayerController *player, bool playing, Clock &clock)
{
    // A missing player, or one already in the wanted state, might never send another report, and
    // the wait would then run to its full limit.
    if (!player || player->state().isPlaying == playing)
        return QtFuture::makeReadyFuture();
    // Three callbacks share this state: the player's change, its destruction and the timer. The
    // first to arrive sets done, and later ones return without finishing the promise a second
    // time.
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    auto done = std::make_shared<bool>(false);
    auto connection = std::make_shared<QMetaObject::Connection>();
    auto limit = std::make_shared<std::unique_ptr<ClockTimer>>();
    auto finish = [promise, done, connection, limit] {
        if (*done)
            return;
        *done = true;
        // Disconnected before the promise finishes, because finishing can run the waiter's
        // continuation at once, and that may change the player again.
        QObject::disconnect(*connection);
        promise->finish();
        limit->reset(); // both clocks allow it from within the timer's own firing
    };
    *connection = QObject::connect(player, &PlayerController::changed, player, [finish, playing](const PlayerState &s) {
        if (s.isPlaying == playing)
            finish();
    });
    // A destroyed player reports nothing more, so its end also ends the wait.
    QObject::connect(player, &QObject::destroyed, [finish] { finish(); });
    *limit = clock.singleShot(usFromMs(kPlayerReportLimitMs), finish);
    return promise->future();
}

} // namespace

QString cameraStatusName(CameraStatus status)
{
    switch (status) {
    case CameraStatus::uninitialized:
        return QStringLiteral("CameraStatus.uninitialized");
    case CameraStatus::initializing:
        return QStringLiteral("CameraStatus.initializing");
    case CameraStatus::ready:
        return QStringLiteral("CameraStatus.ready");
    case CameraStatus::recording:
        return QStringLiteral("CameraStatus.recording");
    case CameraStatus::error:
        return QStringLiteral("CameraStatus.error");
    }
    // Reached only by a value outside the enumerators. The switch has no default, so a compiler
    // can warn when a new status has no case.
    return {};
}

CameraRecorderNotifier::CameraRecorderNotifier(CameraRecorderDeps deps, QObject *parent)
    : CameraChoice(parent), m_deps(std::move(deps))
{
    // These five are used without further checks. The player and addChunk callbacks may be empty
    // and are tested where they are called.
    Q_ASSERT(m_deps.camera && m_deps.audio && m_deps.db && m_deps.clock && m_deps.recordMode);
    // epochMs only names files; the length of a take is measured with m_deps.clock.
    if (!m_deps.epochMs)
        m_deps.epochMs = [] { return QDateTime::currentMSecsSinceEpoch(); };
    followPlayer();
}

CameraRecorderNotifier::~CameraRecorderNotifier()
{
    palvoLog(kCameraRecorderLogTag,
             QStringLiteral("notifier dispose() (status=%1)").arg(cameraStatusName(m_state.status)));
    // The tick captures a bare pointer to this notifier, so the timer has to go before the members
    // it uses.
    m_countdown.reset();
    disconnect(m_playerConnection);
    if (m_controller)
        m_controller->dispose(); // not awaited: the controller goes with us
}

RecordMode CameraRecorderNotifier::mode() const { return m_deps.recordMode->value(); }

// Edits a copy and passes it on in one setState call, so fields that belong together, such as
// index and status in switchCamera, change as one.
void CameraRecorderNotifier::set(const std::function<void(CameraRecorderState &)> &change)
{
    CameraRecorderState next = m_state;
    next.errorMessage.reset(); // a change that names no error ends the last one
    change(next);
    setState(std::move(next));
}

// Changes the published state only. The controller, m_take and m_audioPath stay as they are unless
// the caller clears them.
void CameraRecorderNotifier::setError(const QString &message)
{
    set([&](CameraRecorderState &s) {
        s.status = CameraStatus::error;
        s.errorMessage = message;
    });
}

// The player of the open page; its going from playing to paused ends a take.
void CameraRecorderNotifier::followPlayer()
{
    PlayerController *player = m_deps.player ? m_deps.player() : nullptr;
    // Nothing to do if the player is the same. A null player with a connection handle still set
    // goes on, so that the old handle is disconnected.
    if (player == m_followed && (player || !m_playerConnection))
        return;
    disconnect(m_playerConnection);
    m_followed = player;
    // Starting from the player's present state keeps the change of player from looking like a
    // pause: one that is already playing can end a take with its next pause, a paused one has to
    // play first.
    m_wasPlaying = player && player->state().isPlaying;
    if (player)
        m_playerConnection = connect(player, &PlayerController::changed, this, &CameraRecorderNotifier::onPlayer);
}

void CameraRecorderNotifier::onPlayer(const PlayerState &state)
{
    // exchange stores the new value and returns the previous one, so each report is compared with
    // the one before. Only playing followed by paused gets past the next check.
    const bool was = std::exchange(m_wasPlaying, state.isPlaying);
    if (!was || state.isPlaying)
        return;
    // While m_stopping is set the take is already being saved, and a pause must not start a second
    // stop.
    if (m_state.status == CameraStatus::recording && !m_stopping)
        stopRecording();
    else if (m_state.countdownRemaining)
        cancelCountdown();
}

QFuture<std::optional<QString>> CameraRecorderNotifier::storedCameraName()
{
    return m_deps.db->getSetting(SettingKeys::selectedCameraName.name()).then([](const DbResult<std::optional<QString>> &r) {
        // Thrown inside the continuation, a database error reaches the coroutine that awaits
        // pickCamera and ends in its setError. An empty optional is no error and just means that
        // no camera was chosen.
        if (!r.ok())
            throw std::runtime_error(r.error().message.toStdString());
        return r.value();
    });
}

void CameraRecorderNotifier::storeCameraName(const QString &name)
{
    // With this as context the continuation is dropped once the notifier is gone. A failed write
    // is only logged, as the selection in m_state does not depend on it.
    m_deps.db->setSetting(SettingKeys::selectedCameraName.name(), name).then(this, [](const DbStatus &status) {
        if (!status.ok())
            palvoLog(kCameraRecorderLogTag, QStringLiteral("camera name not stored: ") + status.error().message);
    });
}

// Needs a non-empty list, which pickCamera ensures. A stored name wins if it is still listed, and
// the front camera is preferred only when no name is stored. With the cameras back and front and a
// stored name that is no longer listed, both loops find nothing and the result is 0, the back
// camera.
int CameraRecorderNotifier::chooseCamera(const QList<CameraDescription> &cameras,
                                         const std::optional<QString> &stored) const
{
    if (stored && !stored->isEmpty())
        for (int i = 0; i < cameras.size(); ++i)
            if (cameras[i].name == *stored)
                return i;
    if (!stored || stored->isEmpty())
        for (int i = 0; i < cameras.size(); ++i)
            if (cameras[i].lensDirection == CameraLensDirection::front)
                return i;
    return 0;
}

// Gives nullopt when the notifier is gone or the error is already set, so callers simply return.
// Failures of the listing or of the stored name arrive as exceptions instead.
QFuture<std::optional<CameraRecorderNotifier::CameraPick>> CameraRecorderNotifier::pickCamera()
{
    // self is a parameter, not a capture, because parameters are copied into the coroutine's
    // frame. Captures live in the lambda object, a temporary that is gone after this statement
    // while the coroutine still waits.
    return [](CameraRecorderNotifier *self) -> Async<std::optional<CameraPick>> {
        QPointer<CameraRecorderNotifier> alive(self);
        QFuture<QList<CameraDescription>> listing = self->m_deps.camera->availableCameras();
        QList<CameraDescription> cameras = co_await listing;
        if (!alive)
            co_return std::nullopt;
        if (cameras.isEmpty()) {
            self->setError(QStringLiteral("palvo:err:no_camera"));
            co_return std::nullopt;
        }
        QFuture<std::optional<QString>> stored = self->storedCameraName();
        const std::optional<QString> name = co_await stored;
        if (!alive)
            co_return std::nullopt;
        const int index = self->chooseCamera(cameras, name);
        co_return CameraPick{std::move(cameras), index};
    }(this).future;
}

QFuture<void> CameraRecorderNotifier::initialize()
{
    return [](CameraRecorderNotifier *self) -> Task {
        QPointer<CameraRecorderNotifier> alive(self);
        const CameraStatus status = self->m_state.status;
        // Only uninitialized and error get past this check, and no countdown may be running.
        // Otherwise a second call could replace a controller that is opening or about to record.
        if (status == CameraStatus::ready || status == CameraStatus::recording ||
            status == CameraStatus::initializing || self->m_state.countdownRemaining) {
            palvoLog(kCameraRecorderLogTag,
                     QStringLiteral("initialize skipped (status=%1)").arg(cameraStatusName(status)));
            co_return;
        }
        palvoLog(kCameraRecorderLogTag, QStringLiteral("initialize start"));
        // Set before the first wait, so that another call made while the list loads is skipped
        // above.
        self->set([](CameraRecorderState &s) { s.status = CameraStatus::initializing; });
        try {
            QFuture<std::optional<CameraPick>> listing = self->pickCamera();
            const std::optional<CameraPick> pick = co_await listing;
            if (!alive || !pick)
                co_return;
            self->set([&](CameraRecorderState &s) {
                s.status = CameraStatus::initializing;
                s.cameras = pick->cameras;
                s.selectedCameraIndex = pick->index;
            });
            QFuture<void> opening = self->initController(pick->cameras[pick->index]);
            co_await opening;
        } catch (const std::exception &e) {
            if (alive)
                self->setError(errorText(e));
        }
    }(this).future;
}

QFuture<void> CameraRecorderNotifier::initController(CameraDescription camera)
{
    return [](CameraRecorderNotifier *self, CameraDescription camera) -> Task {
        QPointer<CameraRecorderNotifier> alive(self);
        // Moving the controller out leaves m_controller null during the wait, so a video take
        // cannot start on one that is being disposed. If the dispose fails, that is logged and the
        // opening goes on.
        if (std::unique_ptr<CameraController> old = std::move(self->m_controller)) {
            QFuture<void> disposing = old->dispose();
            try {
                co_await disposing;
            } catch (const std::exception &e) {
                palvoLog(kCameraRecorderLogTag, QStringLiteral("dispose failed: ") + errorText(e));
            }
            if (!alive)
                co_return;
        }
        // The mode is read once, when the controller is made, so a change to or from videoOnly
        // takes effect only with a new controller.
        self->m_controller =
            self->m_deps.camera->createController(camera, self->mode() != RecordMode::videoOnly);
        CameraController *controller = self->m_controller.get();
        try {
            QFuture<void> init = controller->initialize();
            co_await init;
            // Another call may have put a newer controller in place during the wait. The result of
            // this one must then not mark the newer one ready or failed.
            if (alive && self->m_controller.get() == controller)
                self->set([](CameraRecorderState &s) { s.status = CameraStatus::ready; });
        } catch (const std::exception &e) {
            // The failed controller stays current: a retry replaces it.
            if (alive && self->m_controller.get() == controller)
                self->setError(errorText(e));
        }
    }(this, std::move(camera)).future;
}

QFuture<void> CameraRecorderNotifier::loadCameraList()
{
    // Refreshes the list and the selection without opening a camera. Refused during a take or a
    // countdown, when the selected index must keep matching the camera in use.
    if (m_state.status == CameraStatus::recording || m_state.countdownRemaining)
        return QtFuture::makeReadyFuture();
    return [](CameraRecorderNotifier *self) -> Task {
        QPointer<CameraRecorderNotifier> alive(self);
        try {
            QFuture<std::optional<CameraPick>> listing = self->pickCamera();
            const std::optional<CameraPick> pick = co_await listing;
            if (!alive || !pick)
                co_return;
            self->set([&](CameraRecorderState &s) {
                s.cameras = pick->cameras;
                s.selectedCameraIndex = pick->index;
            });
        } catch (const std::exception &e) {
            if (alive)
                self->setError(errorText(e));
        }
    }(this).future;
}

QFuture<void> CameraRecorderNotifier::selectCameraByName(const QString &name)
{
    int index = -1;
    for (int i = 0; i < m_state.cameras.size(); ++i)
        if (m_state.cameras[i].name == name) {
            index = i;
            break;
        }
    // An unknown name changes nothing, not even the stored setting.
    if (index < 0)
        return QtFuture::makeReadyFuture();
    storeCameraName(name);
    // Read before the state changes below. Only an open and ready camera is reopened; otherwise
    // just the index and the stored name change, so a running take goes on with its present
    // camera.
    const bool reopen = m_controller && m_state.status == CameraStatus::ready;
    set([&](CameraRecorderState &s) { s.selectedCameraIndex = index; });
    if (!reopen)
        return QtFuture::makeReadyFuture();
    set([](CameraRecorderState &s) { s.status = CameraStatus::initializing; });
    return initController(m_state.cameras[index]);
}

QFuture<void> CameraRecorderNotifier::switchCamera()
{
    // With a single camera there is nothing to switch to, and with none the modulo below would
    // divide by zero.
    if (m_state.cameras.size() <= 1 || m_state.status == CameraStatus::recording)
        return QtFuture::makeReadyFuture();
    // Wraps round: with three cameras and index 2 selected, (2 + 1) % 3 gives 0.
    const int next = (m_state.selectedCameraIndex + 1) % m_state.cameras.size();
    set([&](CameraRecorderState &s) {
        s.selectedCameraIndex = next;
        s.status = CameraStatus::initializing;
    });
    storeCameraName(m_state.cameras[next].name);
    return initController(m_state.cameras[next]);
}

// The argument picks the branch here, but initController and the take methods read mode() from
// recordMode, so the new mode has to be stored there before this call.
QFuture<void> CameraRecorderNotifier::applyRecordMode(RecordMode mode)
{
    if (m_state.status == CameraStatus::recording)
        return QtFuture::makeReadyFuture();
    // Audio takes use no controller. An open camera is released, and the status becomes ready even
    // without one, which is what startRecording asks for.
    if (mode == RecordMode::audioOnly) {
        return [](CameraRecorderNotifier *self) -> Task {
            QPointer<CameraRecorderNotifier> alive(self);
            if (std::unique_ptr<CameraController> old = std::move(self->m_controller)) {
                QFuture<void> disposing = old->dispose();
                try {
                    co_await disposing;
                } catch (const std::exception &e) {
                    palvoLog(kCameraRecorderLogTag, QStringLiteral("dispose failed: ") + errorText(e));
                }
            }
            if (alive)
                self->set([](CameraRecorderState &s) { s.status = CameraStatus::ready; });
        }(this).future;
    }
    if (m_state.cameras.isEmpty())
        return initialize();
    // Keeps the index inside the list, so two cameras allow 0 and 1. For an empty list the upper
    // bound would be -1, so the check above has to come first.
    const int index = std::clamp(m_state.selectedCameraIndex, 0, int(m_state.cameras.size()) - 1);
    set([](CameraRecorderState &s) { s.status = CameraStatus::initializing; });
    return initController(m_state.cameras[index]);
}

// Unlike storedCameraName, a database error does not throw here: a recording can start even when
// the setting cannot be read.
QFuture<int> CameraRecorderNotifier::countdownSeconds()
{
    const auto &setting = SettingKeys::recordingCountdownSeconds;
    return m_deps.db->getSetting(setting.name()).then([setting](const DbResult<std::optional<QString>> &r) {
        return setting.read(r.ok() ? r.value() : std::optional<QString>()); // an unreadable row counts as missing
    });
}

QFuture<void> CameraRecorderNotifier::startRecording()
{
    // Only audioOnly may start without a controller. A refused call returns a finished future and
    // sets no error, so the future does not tell whether a take began.
    if (!(mode() == RecordMode::audioOnly || m_controller) || m_state.status != CameraStatus::ready)
        return QtFuture::makeReadyFuture();
    followPlayer();
    return [](CameraRecorderNotifier *self) -> Task {
        QPointer<CameraRecorderNotifier> alive(self);
        QFuture<int> reading = self->countdownSeconds();
        const int seconds = co_await reading;
        if (!alive)
            co_return;
        // The pause has to be reported before countdownRemaining is set. If it came later,
        // onPlayer would take it for the user's pause and cancel the countdown it belongs to.
        if (PlayerController *player = self->m_followed; player && player->state().isPlaying) {
            player->pause();
            QFuture<void> paused = untilPlayerReports(player, false, *self->m_deps.clock);
            co_await paused;
            if (!alive)
                co_return;
        }
        if (seconds <= 0) {
            QFuture<void> starting = self->startActual();
            co_await starting;
            co_return;
        }
        self->m_countdown.reset();
        self->set([&](CameraRecorderState &s) { s.countdownRemaining = seconds; });
        // With 3 seconds the state shows 3, then 2 and 1 after the first two ticks; the third tick
        // clears it and starts the take.
        self->m_countdown = self->m_deps.clock->periodic(usFromMs(1000), [self] {
            const int next = self->m_state.countdownRemaining.value_or(0) - 1;
            if (next > 0) {
                self->set([&](CameraRecorderState &s) { s.countdownRemaining = next; });
                return;
            }
            self->m_countdown.reset();
            // Cleared before the take starts, because stopRecording only cancels the countdown as
            // long as countdownRemaining is 1 or more.
            self->set([](CameraRecorderState &s) { s.countdownRemaining.reset(); });
            self->startActual();
        });
    }(this).future;
}

// An epochMs of 1000 with .m4a gives rec_1000.m4a in the recordings folder. The folder is not
// created here, so callers run mkpath first.
QString CameraRecorderNotifier::takePath(const QString &extension) const
{
    return QDir(m_deps.recordingsFolder).filePath(QStringLiteral("rec_%1%2").arg(m_deps.epochMs()).arg(extension));
}

QFuture<void> CameraRecorderNotifier::startActual()
{
    return [](CameraRecorderNotifier *self) -> Task {
        QPointer<CameraRecorderNotifier> alive(self);
        const RecordMode mode = self->mode();
        // Checked again because the controller and the player may have changed during the
        // countdown. A missing one ends the start with a log line and leaves the state as it is.
        if (mode != RecordMode::audioOnly && !self->m_controller) {
            palvoLog(kCameraRecorderLogTag, QStringLiteral("startRecording aborted: controller is null"));
            co_return;
        }
        self->followPlayer();
        PlayerController *player = self->m_followed;
        if (!player || !player->state().video) {
            palvoLog(kCameraRecorderLogTag, QStringLiteral("startRecording aborted: no video"));
            co_return;
        }
        try {
            const PlayerState &ps = player->state();
            // Ties the take to the video's position and to the clock reading at the same moment;
            // stopRecording later places the chunk by the one and computes its length from the
            // other.
            self->m_take = Take{ps.video->id, ps.position, self->m_deps.clock->nowUs()};
            palvoLog(kCameraRecorderLogTag, QStringLiteral("start (%1) videoId=%2 startMs=%3")
                                                .arg(keyOf(mode))
                                                .arg(self->m_take->videoId)
                                                .arg(self->m_take->startMs));
            if (mode == RecordMode::audioOnly) {
                QFuture<bool> asking = self->m_deps.audio->hasPermission();
                const bool allowed = co_await asking;
                if (!alive)
                    co_return;
                // The take is dropped along with the refusal, so that none is left over without a
                // recording.
                if (!allowed) {
                    self->m_take.reset();
                    self->setError(QStringLiteral("palvo:err:no_mic"));
                    co_return;
                }
                // mkpath also succeeds when the folder already exists, so false means a real
                // failure, which the catch below turns into the error state.
                if (!QDir().mkpath(self->m_deps.recordingsFolder))
                    throw std::runtime_error("cannot create " + self->m_deps.recordingsFolder.toStdString());
                const QString path = self->takePath(QStringLiteral(".m4a"));
                // The recorder's stop() returns no path, so stopRecording finds the file through
                // this member. A camera take needs none, as stopVideoRecording returns its file.
                self->m_audioPath = path;
                QFuture<void> recording = self->m_deps.audio->start(path);
                co_await recording;
            } else {
                QFuture<void> recording = self->m_controller->startVideoRecording();
                co_await recording;
            }
            if (!alive)
                co_return;
            palvoLog(kCameraRecorderLogTag, QStringLiteral("start OK"));
            // Recording first: the play report must not look like a pause.
            self->set([](CameraRecorderState &s) { s.status = CameraStatus::recording; });
            // Once this play is reported, m_wasPlaying is true, and the next pause in the player
            // ends the take through onPlayer.
            if (PlayerController *p = self->m_followed) {
                p->play();
                QFuture<void> playing = untilPlayerReports(p, true, *self->m_deps.clock);
                co_await playing;
            }
        } catch (const std::exception &e) {
            if (!alive)
                co_return;
            // Both are cleared so that a failed start leaves nothing for a later stop to save.
            self->m_take.reset();
            self->m_audioPath.reset();
            palvoLog(kCameraRecorderLogTag, QStringLiteral("startVideoRecording FAILED: %1\n").arg(errorText(e)));
            self->setError(errorText(e));
        }
    }(this).future;
}

QFuture<void> CameraRecorderNotifier::stopRecording()
{
    // During the countdown nothing has been recorded yet, so a stop only cancels it.
    if (m_state.countdownRemaining.value_or(0) >= 1) {
        cancelCountdown();
        return QtFuture::makeReadyFuture();
    }
    if (!(mode() == RecordMode::audioOnly || m_controller) || m_state.status != CameraStatus::recording || m_stopping)
        return QtFuture::makeReadyFuture();
    // The status stays recording until the file is saved, so this flag is what turns away a second
    // stop in the meantime. It is cleared on each path where the notifier is still alive.
    m_stopping = true;
    return [](CameraRecorderNotifier *self) -> Task {
        QPointer<CameraRecorderNotifier> alive(self);
        // Read once, so that the saving and the kind of the chunk follow the same branch even if
        // the mode changes during a wait.
        const RecordMode mode = self->mode();
        try {
            QString saved;
            if (mode == RecordMode::audioOnly) {
                QFuture<void> stopping = self->m_deps.audio->stop();
                co_await stopping;
                if (!alive)
                    co_return;
                const QString path = self->m_audioPath.value_or(QString());
                self->m_audioPath.reset();
                // Without a file there is no chunk and no error, and the status just returns to
                // ready. This return skips the end of the coroutine, so m_stopping is cleared here
                // as well.
                if (path.isEmpty() || !QFile::exists(path)) {
                    self->m_take.reset();
                    self->set([](CameraRecorderState &s) { s.status = CameraStatus::ready; });
                    self->m_stopping = false;
                    co_return;
                }
                saved = path;
            } else {
                QFuture<QString> stopping = self->m_controller->stopVideoRecording();
                const QString cameraFile = co_await stopping;
                if (!alive)
                    co_return;
                if (!QDir().mkpath(self->m_deps.recordingsFolder))
                    throw std::runtime_error("cannot create " + self->m_deps.recordingsFolder.toStdString());
                saved = self->takePath(QStringLiteral(".mp4"));
                // QFile::copy does not overwrite an existing target but returns false. The
                // camera's file is removed only after a successful copy, so a failure here leaves
                // it in place.
                if (!QFile::copy(cameraFile, saved))
                    throw std::runtime_error(QStringLiteral("cannot copy %1 to %2").arg(cameraFile, saved).toStdString());
                // The camera's own file is only a staging copy.
                if (!QFile::remove(cameraFile))
                    palvoLog(kCameraRecorderLogTag, QStringLiteral("camera file kept: ") + cameraFile);
            }
            // Emptied as it is read, so a take is registered at most once.
            const std::optional<Take> take = std::exchange(self->m_take, std::nullopt);
            if (take && self->m_deps.addChunk) {
                // Microseconds become whole milliseconds, rounded down: 2500900 gives 2500.
                const qint64 durationMs = (self->m_deps.clock->nowUs() - take->startedUs) / 1000;
                QFuture<void> adding =
                    self->m_deps.addChunk(take->videoId, take->startMs, durationMs, saved,
                                          mode == RecordMode::audioOnly ? QStringLiteral("audio") : QStringLiteral("video"));
                co_await adding;
                if (!alive)
                    co_return;
            }
            // Ready before the pause below, so that the pause ends no second take.
            self->set([&](CameraRecorderState &s) {
                s.status = CameraStatus::ready;
                s.lastRecordingPath = saved;
            });
            if (PlayerController *player = self->m_followed) {
                // If the user's pause caused this stop, the player is already paused and the wait
                // below returns at once.
                player->pause();
                QFuture<void> paused = untilPlayerReports(player, false, *self->m_deps.clock);
                co_await paused;
                // m_followed is read again, as the player may have changed during the wait. A take
                // begun at 12000 ms is replayed from 12000 ms.
                if (take && alive && self->m_followed) {
                    self->m_followed->seekTo(take->startMs);
                    self->m_followed->play();
                    QFuture<void> playing = untilPlayerReports(self->m_followed, true, *self->m_deps.clock);
                    co_await playing;
                }
            }
        } catch (const std::exception &e) {
            if (alive) {
                palvoLog(kCameraRecorderLogTag, QStringLiteral("stopVideoRecording FAILED: %1\n").arg(errorText(e)));
                self->setError(errorText(e));
            }
        }
        // Also reached after a failure, so that a stop that went wrong does not block the next
        // one.
        if (alive)
            self->m_stopping = false;
    }(this).future;
}

void CameraRecorderNotifier::cancelCountdown()
{
    // The timer goes first, so no later tick can start the take. If no countdown is running, no
    // state is published, since set would clear an error message still on show.
    m_countdown.reset();
    if (m_state.countdownRemaining.value_or(0) > 0)
        set([](CameraRecorderState &s) { s.countdownRemaining.reset(); });
}
