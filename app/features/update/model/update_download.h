#pragma once

#include "installer_verifier.h"
#include "update_info.h"

#include "core/time/clock.h"

#include <QFuture>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class InstallerLauncher;
class PartDownload;
class QNetworkAccessManager;

enum class UpdatePhase { initial, downloading, ready, error };

// What went wrong, so the dialog picks the catalogue text.
enum class UpdateErrorKind { none, download, notSeenRunning, startFailed };

struct UpdateDownloadState
{
    UpdatePhase phase = UpdatePhase::initial;
    double progress = 0;           // received / total, 0 without a total
    qint64 received = 0;
    std::optional<qint64> total;
    QString installerPath;         // set on entering ready
    UpdateErrorKind errorKind = UpdateErrorKind::none;
    QString errorText;             // the download's error or the start failure's reason
    int countdown = 10;
    bool handingOff = false;       // from Restart (or the countdown's end) to the exit or the error
};

// Downloads one release's installer into the temporary folder, verifies it,
// counts down and hands off to it. The logic of the update dialog, without
// widgets. UI thread; hashing runs on the global thread pool.
class UpdateDownload : public QObject
{
    Q_OBJECT
public:
    static constexpr int kCountdownSeconds = 10;
    static constexpr int kPolls = 30;
    static constexpr int kPollIntervalMs = 500;

    struct Deps
    {
        QNetworkAccessManager *network = nullptr; // none: one of its own
        QString temporaryFolder;
        Clock *timers = nullptr;                  // none: the event loop's
        InstallerLauncher *launcher = nullptr;    // none: ProcessInstallerLauncher
        std::function<bool(qint64 pid)> isProcessAlive;   // none: the platform's
        std::function<void()> hardExit;                   // none: the platform's
        // Runs before the installer starts (stops a running recording); calls
        // its argument when done.
        std::function<void(std::function<void()>)> beforeHandOff;
    };

    UpdateDownload(UpdateInfo info, Deps deps, QObject *parent = nullptr);
    ~UpdateDownload() override;

    const UpdateInfo &info() const { return m_info; }
    const UpdateDownloadState &state() const { return m_state; }
    QString installerPath() const;

    void startDownload();
    void cancelDownload();
    void restartLater(); // stops the countdown
    void restartNow();

Q_SIGNALS:
    void changed(const UpdateDownloadState &state);

private:
    void publish();
    void fail(UpdateErrorKind kind, const QString &text);
    void onDownloaded(const QString &part);
    void dropDownload();
    void verifyThen(const QString &path, std::function<void(const InstallerCheck &)> then);
    void enterReady(const QString &path);
    void scheduleAutoRestart();
    void tick();
    void stopCountdown();
    void handOff();
    void poll(qint64 pid, int attempt);

    UpdateInfo m_info;
    Deps m_deps;
    std::unique_ptr<Clock> m_ownTimers;
    std::unique_ptr<InstallerLauncher> m_ownLauncher;
    std::unique_ptr<QNetworkAccessManager> m_ownNetwork;
    UpdateDownloadState m_state;
    std::unique_ptr<PartDownload> m_download;
    QString m_part; // complete, being verified
    std::unique_ptr<ClockTimer> m_countdownTimer;
    std::unique_ptr<ClockTimer> m_pollTimer;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0); // guards pool callbacks
};

// A hand-off step that stops a running camera recording first, as closing the
// window does, waiting at most 5 s; then `go` runs once.
inline constexpr int kRecordingStopLimitMs = 5000;
std::function<void(std::function<void()>)> stopRecordingFirst(std::function<bool()> isRecording,
                                                               std::function<QFuture<void>()> stop,
                                                               Clock *timers);
