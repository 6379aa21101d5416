#pragma once

#include "update_info.h"

#include "core/time/clock.h"

#include <QDateTime>
#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <variant>

class QNetworkAccessManager;
class AppDatabase;

// The process-wide diagnostic line of the last check (outlives account switches).
class UpdateStatusLine
{
public:
    static std::optional<QString> get();
    static void set(std::optional<QString> line);
};

// How the app asks for the version manifest. UI thread.
struct UpdateFetchFailure
{
    int status = 0;  // the HTTP status when one came, else 0
    QString error;   // text of any other failure
};
using UpdateFetchResult = std::variant<UpdateInfo, UpdateFetchFailure>;

class UpdateManifestSource
{
public:
    virtual ~UpdateManifestSource() = default;
    // Plain GET of base + /version.json (no token), 15 s limit; `done` runs once on the UI thread.
    virtual void fetch(std::function<void(const UpdateFetchResult &)> done) = 0;
};

class HttpUpdateManifestSource final : public UpdateManifestSource
{
public:
    static constexpr int kTimeoutMs = 15000;
    // An empty base means the configured service address.
    explicit HttpUpdateManifestSource(QUrl serviceBase = {}, QNetworkAccessManager *network = nullptr);
    ~HttpUpdateManifestSource() override;
    void fetch(std::function<void(const UpdateFetchResult &)> done) override;

private:
    QUrl m_base;
    std::unique_ptr<QNetworkAccessManager> m_own;
    QNetworkAccessManager *m_network;
};

// The background check's value: the newer release or none, with the status line
// set for every outcome. Never fails.
class UpdateCheck : public QObject
{
    Q_OBJECT
public:
    UpdateCheck(UpdateManifestSource &source, std::function<bool()> isPackaged = {}, QObject *parent = nullptr);

    // Discards the value and fetches again; a fetch still running is superseded.
    void refresh();
    bool isLoading() const { return m_loading; }
    bool hasValue() const { return m_hasValue; }
    const std::optional<UpdateInfo> &value() const { return m_value; }

Q_SIGNALS:
    void valueChanged(const std::optional<UpdateInfo> &value);

private:
    UpdateManifestSource &m_source;
    std::function<bool()> m_isPackaged;
    std::optional<UpdateInfo> m_value;
    bool m_hasValue = false;
    bool m_loading = false;
    int m_generation = 0;
};

// Keeps background fetches at most one per 600 s. The last check time is process-wide.
class UpdateCheckScheduler
{
public:
    // Wall time: the last check and the stored offers are dates.
    using WallClock = std::function<QDateTime()>;
    static constexpr qint64 kMinIntervalSeconds = 600;
    static void maybeCheck(UpdateCheck &check, const WallClock &clock, bool force = false);
    static std::optional<QDateTime> lastCheckTime();
    static void resetForTesting();
};

// Where the background check keeps "update_last_shown_<version>".
class UpdateShownRecords
{
public:
    virtual ~UpdateShownRecords() = default;
    // Value none when absent; an error text when it cannot be read.
    virtual QFuture<std::variant<std::optional<QString>, QString>> read(const QString &key) = 0;
    virtual QFuture<std::optional<QString>> write(const QString &key, const QString &value) = 0; // error text
};

class DatabaseUpdateShownRecords final : public UpdateShownRecords
{
public:
    explicit DatabaseUpdateShownRecords(AppDatabase &db) : m_db(db) {}
    QFuture<std::variant<std::optional<QString>, QString>> read(const QString &key) override;
    QFuture<std::optional<QString>> write(const QString &key, const QString &value) override;

private:
    AppDatabase &m_db;
};

// Runs the background checks (first fetch at once, every 1800 s, on the
// update-check hook)
// and offers each newer version at most once per listener and once per 24 h.
// Lives as long as the app view's scope. UI thread.
class UpdateCheckListener : public QObject
{
    Q_OBJECT
public:
    static constexpr int kPeriodMs = 1800 * 1000;
    static constexpr int kRetryMs = 20 * 1000;
    static constexpr qint64 kQuietSeconds = 24 * 3600;

    struct Deps
    {
        UpdateCheck *check = nullptr;
        UpdateShownRecords *records = nullptr;
        Clock *timers = nullptr;                   // none: the event loop's
        UpdateCheckScheduler::WallClock clock;     // none: local time
        std::function<int()> openImportDialogCount; // none: 0
        // Shows the update dialog; calls `closed` when it closes. False when no
        // window can carry it.
        std::function<bool(const UpdateInfo &, std::function<void()> closed)> showDialog;
    };

    explicit UpdateCheckListener(Deps deps, QObject *parent = nullptr);
    ~UpdateCheckListener() override;

    // The hook's check: maybeCheck without force.
    void check();
    const QSet<QString> &shownVersions() const { return m_shown; }

private:
    void showIfNeeded(const std::optional<UpdateInfo> &value);
    void offer(const UpdateInfo &info);
    void failed(const QString &error);

    Deps m_deps;
    std::unique_ptr<Clock> m_ownTimers;
    QSet<QString> m_shown;
    bool m_busy = false;
    std::unique_ptr<ClockTimer> m_periodic;
    std::unique_ptr<ClockTimer> m_retry;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

// The manual check: true when a newer version was found and its dialog closed,
// false when up to date or packaged, none when the check failed. `showDialog`
// is skipped (and the answer stays true) when `context` is gone.
void palvoCheckUpdateNow(QObject *context, UpdateManifestSource &source, std::function<bool()> isPackaged,
                         std::function<void(const UpdateInfo &, std::function<void()> closed)> showDialog,
                         std::function<void(std::optional<bool>)> done);
