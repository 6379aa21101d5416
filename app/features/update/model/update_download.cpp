#include "update_download.h"

#include "core/log.h"
#include "core/platform/installer_launcher.h"
#include "core/platform/windows_routines.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFutureWatcher>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTemporaryFile>
#include <QtConcurrent/QtConcurrentRun>

namespace {
constexpr char kUpdateDownloadLogTag[] = "update";
} // namespace

UpdateDownload::UpdateDownload(UpdateInfo info, Deps deps, QObject *parent)
    : QObject(parent), m_info(std::move(info)), m_deps(std::move(deps))
{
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
    if (m_state.phase == UpdatePhase::downloading || m_handingOff)
        return;
    stopCountdown();
    m_state = UpdateDownloadState{};
    m_state.phase = UpdatePhase::downloading;
    publish();

    const QString path = installerPath();
    if (QFileInfo::exists(path) || QFileInfo(path).isSymLink()) {
        // A completed earlier download counts only once it verifies again.
        verifyThen(path, [this, path](const InstallerCheck &check) {
            if (!check.ok)
                return fail(UpdateErrorKind::download, check.error);
            enterReady(path);
        });
        return;
    }

    m_file = std::make_unique<QTemporaryFile>(QDir(m_deps.temporaryFolder).filePath(QStringLiteral("PalvoSetup-download-XXXXXX.part")));
    if (!m_file->open()) { // exclusive, owner-only
        const QString error = m_file->errorString();
        m_file.reset();
        return fail(UpdateErrorKind::download, error);
    }

    QNetworkRequest request{QUrl(m_info.downloadUrl)};
    request.setTransferTimeout(0);
    m_reply = m_deps.network->get(request);
    connect(m_reply, &QNetworkReply::readyRead, this, &UpdateDownload::onReadyRead);
    connect(m_reply, &QNetworkReply::finished, this, &UpdateDownload::onFinished);
    connect(m_reply, &QNetworkReply::metaDataChanged, this, [this] {
        const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200) {
            m_state.total = length.toLongLong();
            publish();
        }
    });
}

void UpdateDownload::onReadyRead()
{
    if (!m_reply || !m_file)
        return;
    const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status != 200)
        return; // reported when finished
    const QByteArray chunk = m_reply->readAll();
    if (m_file->write(chunk) != chunk.size()) {
        const QString error = m_file->errorString();
        dropDownload();
        return fail(UpdateErrorKind::download, error);
    }
    m_state.received += chunk.size();
    m_state.progress = m_state.total && *m_state.total > 0 ? double(m_state.received) / double(*m_state.total) : 0.0;
    publish();
}

void UpdateDownload::onFinished()
{
    if (!m_reply)
        return;
    const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status != 0 && status != 200) {
        dropDownload();
        return fail(UpdateErrorKind::download, QStringLiteral("HTTP ") + QString::number(status));
    }
    if (m_reply->error() != QNetworkReply::NoError) {
        const QString error = m_reply->errorString();
        dropDownload();
        return fail(UpdateErrorKind::download, error);
    }
    onReadyRead();
    if (!m_file)
        return;
    m_reply->deleteLater();
    m_reply = nullptr;
    if (!m_file->flush()) {
        const QString error = m_file->errorString();
        dropDownload();
        return fail(UpdateErrorKind::download, error);
    }
    m_file->close();
    const QString part = m_file->fileName();
    verifyThen(part, [this, part](const InstallerCheck &check) {
        if (!m_file)
            return; // cancelled meanwhile
        if (!check.ok) {
            dropDownload();
            return fail(UpdateErrorKind::download, check.error);
        }
        const QString path = installerPath();
        if (!m_file->rename(path)) {
            const QString error = m_file->errorString();
            dropDownload();
            return fail(UpdateErrorKind::download, error);
        }
        m_file->setAutoRemove(false);
        m_file.reset();
        enterReady(path);
    });
}

void UpdateDownload::dropDownload()
{
    if (m_reply) {
        QNetworkReply *reply = m_reply;
        m_reply = nullptr;
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
    m_file.reset(); // removes the partial file
}

void UpdateDownload::cancelDownload()
{
    if (m_state.phase != UpdatePhase::downloading)
        return;
    dropDownload();
    m_state = UpdateDownloadState{};
    publish();
}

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
    if (!makeInstallerExecutable(path)) {
        QFile::remove(path);
        return fail(UpdateErrorKind::download, QStringLiteral("the installer cannot be made executable"));
    }
    m_state.phase = UpdatePhase::ready;
    m_state.installerPath = path;
    m_state.progress = m_state.total ? 1.0 : m_state.progress;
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
    stopCountdown();
}

void UpdateDownload::restartNow()
{
    stopCountdown();
    if (m_state.phase != UpdatePhase::ready || m_state.installerPath.isEmpty() || m_handingOff)
        return;
    m_handingOff = true;
    const QString path = m_state.installerPath;
    // The file may have been swapped while the countdown ran.
    verifyThen(path, [this](const InstallerCheck &check) {
        if (!check.ok) {
            m_handingOff = false;
            return fail(UpdateErrorKind::download, check.error);
        }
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
        m_handingOff = false;
        return fail(UpdateErrorKind::startFailed, started.error);
    }
    palvoLog(kUpdateDownloadLogTag, QStringLiteral("installer started, pid %1").arg(started.pid));
    poll(started.pid, 1);
}

void UpdateDownload::poll(qint64 pid, int attempt)
{
    m_pollTimer = m_deps.timers->singleShot(usFromMs(kPollIntervalMs), [this, pid, attempt] {
        m_pollTimer.reset();
        if (m_deps.isProcessAlive(pid))
            return m_deps.hardExit();
        if (attempt < kPolls)
            return poll(pid, attempt + 1);
        m_handingOff = false;
        fail(UpdateErrorKind::notSeenRunning, {});
    });
}

std::function<void(std::function<void()>)> stopRecordingFirst(std::function<bool()> isRecording,
                                                               std::function<QFuture<void>()> stop,
                                                               Clock *timers)
{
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
            if (auto f = std::exchange(wait->go, nullptr))
                f();
        };
        wait->limit = timers->singleShot(usFromMs(kRecordingStopLimitMs), fire);
        stop().then(QCoreApplication::instance(), fire);
    };
}
