/*
 * Takes one release from download to running installer and emits changed() as the state moves on.
 * startDownload() either fetches into a part file or, when something already lies at the installer
 * path, verifies that instead. A verified part is moved into place, and enterReady() starts the
 * countdown. At its end, or on request, restartNow() verifies once more, lets beforeHandOff finish
 * and launches the installer. poll() then ends this process once the installer is seen running.
 * Failures go through fail(), which publishes the error phase.
 */
#include "update_download.h"

#include "core/log.h"
#include "core/network/checked_download.h"
#include "core/platform/installer_launcher.h"
#include "core/platform/windows_routines.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFutureWatcher>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QtConcurrent/QtConcurrentRun>

namespace {
constexpr char kUpdateDownloadLogTag[] = "update";
} // namespace

UpdateDownload::UpdateDownload(UpdateInfo info, Deps deps, QObject *parent)
    : QObject(parent), m_info(std::move(info)), m_deps(std::move(deps))
{
    // Each dependency left out gets a default. Its pointer goes into m_deps too, so the rest of
    // the code need not ask who owns it.
    if (!m_deps.timers) {
        m_ownTimers = std::make_unique<QtClock>();
        m_deps.timers = m_ownTimers.get();
    }
    if (!m_deps.launcher) {
        m_ownLauncher = std::make_unique<ProcessInstallerLauncher>();
        m_deps.launcher = m_ownLauncher.get();
    }
    if (!m_deps.network) {
        m_ownNetwork = std::make_unique<QNetworkAccessManager>();
        m_deps.network = m_ownNetwork.get();
    }
    if (!m_deps.isProcessAlive)
        m_deps.isProcessAlive = [](qint64 pid) { return isProcessAlive(quint32(pid)); };
    if (!m_deps.hardExit)
        m_deps.hardExit = [] { hardExit(); };
}

UpdateDownload::~UpdateDownload()
{
    stopCountdown();
    m_pollTimer.reset();
    dropDownload();
}

QString UpdateDownload::installerPath() const
{
    return QDir(m_deps.temporaryFolder).filePath(installerFileName(m_info.version));
}

void UpdateDownload::publish()
{
    Q_EMIT changed(m_state);
}

void UpdateDownload::fail(UpdateErrorKind kind, const QString &text)
{
    m_state.phase = UpdatePhase::error;
    m_state.errorKind = kind;
    m_state.errorText = text;
    palvoLog(kUpdateDownloadLogTag, QStringLiteral("download or start failed: ") + text);
    publish();
}

void UpdateDownload::startDownload()
{
    // A new start is allowed from the ready and error phases, but not while a download runs or the
    // installer is being handed over.
    if (m_state.phase == UpdatePhase::downloading || m_state.handingOff)
        return;
    stopCountdown();
    m_state = UpdateDownloadState{};
    m_state.phase = UpdatePhase::downloading;
    publish();

    const QString path = installerPath();
    // exists() follows links and is false for a dangling one, so isSymLink() is needed to notice
    // that the name is taken.
    if (QFileInfo::exists(path) || QFileInfo(path).isSymLink()) {
        // A completed earlier download counts only once it verifies again.
        verifyThen(path, [this, path](const InstallerCheck &check) {
            if (!check.ok)
                return fail(UpdateErrorKind::download, check.error);
            enterReady(path);
        });
        return;
    }

    QString error;
    // The data goes to a name of its own, so an interrupted download never sits at the installer
    // path.
    std::unique_ptr<QFile> part = createPartFile(
        QDir(m_deps.temporaryFolder).filePath(QStringLiteral("PalvoSetup-download-XXXXXX.part")), &error);
    if (!part)
        return fail(UpdateErrorKind::download, error);

    PartDownload::Hooks hooks;
    hooks.answered = [this](std::optional<qint64> total) {
        if (!total)
            return;
        m_state.total = total;
        publish();
    };
    hooks.received = [this](qint64 received) {
        m_state.received = received;
        // 30 of 120 bytes give 0.25. Without a total, or with a total of zero, progress stays 0.0
        // and nothing is divided by zero.
        m_state.progress = m_state.total && *m_state.total > 0 ? double(received) / double(*m_state.total) : 0.0;
        publish();
    };
    hooks.done = [this](const PartDownload::Outcome &outcome) {
        // The ended download stays until the next one: it may not go inside its own call.
        const QString part = m_download->partPath();
        if (outcome.failure == PartDownload::Failure::status)
            return fail(UpdateErrorKind::download, QStringLiteral("HTTP ") + QString::number(outcome.status));
        if (!outcome.ok())
            return fail(UpdateErrorKind::download, outcome.error);
        onDownloaded(part);
    };
    m_download = std::make_unique<PartDownload>(std::move(part), std::move(hooks));
    QNetworkRequest request{QUrl(m_info.downloadUrl)};
    // Zero switches off Qt's transfer timeout, which could otherwise abort a slow download.
    request.setTransferTimeout(0);
    m_download->start(*m_deps.network, request);
}

void UpdateDownload::onDownloaded(const QString &part)
{
    // Remembers the finished part while it is verified. dropDownload() empties this, which is how
    // the callback learns that its result is no longer wanted.
    m_part = part;
    verifyThen(part, [this, part](const InstallerCheck &check) {
        if (m_part != part)
            return; // cancelled meanwhile
        // From here the file is either deleted by the failed check or moved into place, so
        // dropDownload() must no longer remove it by this name.
        m_part.clear();
        if (!check.ok)
            return fail(UpdateErrorKind::download, check.error);
        QString error;
        switch (placeDownloadedFile(part, installerPath(), &error)) {
        case PlacedFile::notMoved:
            return fail(UpdateErrorKind::download, error);
        case PlacedFile::notExecutable:
            return fail(UpdateErrorKind::download, QStringLiteral("the installer cannot be made executable"));
        case PlacedFile::ok:
            break;
        }
        enterReady(installerPath());
    });
}

void UpdateDownload::dropDownload()
{
    m_download.reset(); // removes the partial file
    if (!m_part.isEmpty())
        QFile::remove(std::exchange(m_part, QString()));
}

void UpdateDownload::cancelDownload()
{
    if (m_state.phase != UpdatePhase::downloading)
        return;
    dropDownload();
    m_state = UpdateDownloadState{};
    publish();
}

// Checks the file on a worker thread, since hashing a whole installer would block the interface,
// and passes the result to `then` on this object's thread. The path and digest are copied for the
// worker, so it does not depend on this object staying alive.
void UpdateDownload::verifyThen(const QString &path, std::function<void(const InstallerCheck &)> then)
{
    auto *watcher = new QFutureWatcher<InstallerCheck>(this);
    std::weak_ptr<int> alive = m_alive;
    connect(watcher, &QFutureWatcher<InstallerCheck>::finished, this, [this, watcher, alive, then = std::move(then)] {
        watcher->deleteLater();
        if (alive.lock())
            then(watcher->result());
    });
    watcher->setFuture(QtConcurrent::run(verifyInstaller, path, m_info.sha256));
}

void UpdateDownload::enterReady(const QString &path)
{
    if (!makeOwnerExecutable(path)) {
        QFile::remove(path);
        return fail(UpdateErrorKind::download, QStringLiteral("the installer cannot be made executable"));
    }
    m_state.phase = UpdatePhase::ready;
    m_state.installerPath = path;
    // A reused file never had a total, so its progress keeps the value it started with.
    m_state.progress = m_state.total ? 1.0 : m_state.progress;
    // This also publishes the ready state set above, so listeners get the phase and the countdown
    // together.
    scheduleAutoRestart();
}

void UpdateDownload::scheduleAutoRestart()
{
    stopCountdown();
    m_state.countdown = kCountdownSeconds;
    publish();
    m_countdownTimer = m_deps.timers->singleShot(usFromMs(1000), [this] { tick(); });
}

void UpdateDownload::tick()
{
    m_countdownTimer.reset();
    // From 2 the ticks publish 1 and then 0, and the tick that reaches 0 starts the restart
    // itself.
    m_state.countdown -= 1;
    publish();
    if (m_state.countdown < 1)
        return restartNow();
    m_countdownTimer = m_deps.timers->singleShot(usFromMs(1000), [this] { tick(); });
}

void UpdateDownload::stopCountdown()
{
    m_countdownTimer.reset();
}

void UpdateDownload::restartLater()
{
    // The phase stays ready, so restartNow() can still be called later.
    stopCountdown();
}

void UpdateDownload::restartNow()
{
    stopCountdown();
    if (m_state.phase != UpdatePhase::ready || m_state.installerPath.isEmpty() || m_state.handingOff)
        return;
    // Keeps a second restartNow() and a new startDownload() out until the hand-off fails or the
    // process ends.
    m_state.handingOff = true;
    publish();
    const QString path = m_state.installerPath;
    // The file may have been swapped while the countdown ran.
    verifyThen(path, [this](const InstallerCheck &check) {
        if (!check.ok) {
            // Cleared before fail() publishes, so that a new download can be started from the
            // error state.
            m_state.handingOff = false;
            return fail(UpdateErrorKind::download, check.error);
        }
        // The hook receives the rest of the work as a callback, and the installer starts only once
        // the hook calls it.
        if (m_deps.beforeHandOff)
            m_deps.beforeHandOff([this, alive = std::weak_ptr<int>(m_alive)] {
                if (alive.lock())
                    handOff();
            });
        else
            handOff();
    });
}

void UpdateDownload::handOff()
{
    const auto started = m_deps.launcher->start(
        m_state.installerPath, {QStringLiteral("/SILENT"), QStringLiteral("/SUPPRESSMSGBOXES")});
    if (!started.error.isEmpty()) {
        m_state.handingOff = false;
        return fail(UpdateErrorKind::startFailed, started.error);
    }
    palvoLog(kUpdateDownloadLogTag, QStringLiteral("installer started, pid %1").arg(started.pid));
    poll(started.pid, 1);
}

// Looks for the installer's process after each interval, at most kPolls times. One sighting ends
// this process at once; if the last look finds nothing, the hand-off is undone and reported as
// notSeenRunning.
void UpdateDownload::poll(qint64 pid, int attempt)
{
    m_pollTimer = m_deps.timers->singleShot(usFromMs(kPollIntervalMs), [this, pid, attempt] {
        m_pollTimer.reset();
        if (m_deps.isProcessAlive(pid))
            return m_deps.hardExit();
        if (attempt < kPolls)
            return poll(pid, attempt + 1);
        m_state.handingOff = false;
        fail(UpdateErrorKind::notSeenRunning, {});
    });
}

std::function<void(std::function<void()>)> stopRecordingFirst(std::function<bool()> isRecording,
                                                               std::function<QFuture<void>()> stop,
                                                               Clock *timers)
{
    // Returns a function of the shape beforeHandOff takes. It calls `go` at once when nothing is
    // being recorded, otherwise when the stop finishes or the limit runs out, whichever comes
    // first. The clock is held as a bare pointer and must outlive the returned function.
    return [isRecording = std::move(isRecording), stop = std::move(stop), timers](std::function<void()> go) {
        if (!isRecording || !isRecording())
            return go();
        struct Wait
        {
            std::function<void()> go;
            std::unique_ptr<ClockTimer> limit; // its callback holds the wait until it fires
        };
        auto wait = std::make_shared<Wait>(Wait{std::move(go), nullptr});
        auto fire = [wait] {
            wait->limit.reset();
            // Both the limit and the stop can get here. The first takes `go` out and the second
            // finds it empty, so it runs once.
            if (auto f = std::exchange(wait->go, nullptr))
                f();
        };
        // Armed before stop() is called, so a stop that fails or never finishes cannot hold up the
        // installer for good.
        wait->limit = timers->singleShot(usFromMs(kRecordingStopLimitMs), fire);
        stop().then(QCoreApplication::instance(), fire);
    };
}
