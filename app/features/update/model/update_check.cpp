/*
 * Fetches the version manifest, decides whether it names a newer release and offers that release
 * to the user. In the background, UpdateCheckListener triggers UpdateCheck directly or through the
 * throttle of UpdateCheckScheduler, and hears back through valueChanged. It then reads the stored
 * time of the last offer, writes a new one and opens the dialog. palvoCheckUpdateNow is the manual
 * way and uses neither the throttle nor those records. Both ways share the process-wide status
 * line.
 */
#include "update_check.h"

#include "core/db/app_database.h"
#include "core/log.h"
#include "core/network/palvo_api.h"
#include "core/platform/windows_routines.h"
#include "core/routing/update_check_hook.h"
#include "core/soft_assert.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace {
constexpr char kUpdateCheckLogTag[] = "update";

std::optional<QString> &statusLine()
{
    // Built on first use and returned by reference, so callers read and assign the same object
    // without depending on the order of static initialization.
    static std::optional<QString> line;
    return line;
}

std::optional<QDateTime> &lastCheck()
{
    static std::optional<QDateTime> at;
    return at;
}

QString shownKey(const QString &version)
{
    // Version 2.3.0 gives "update_last_shown_2.3.0", so each version has its own quiet period.
    return QStringLiteral("update_last_shown_") + version;
}

} // namespace

std::optional<QString> UpdateStatusLine::get()
{
    return statusLine();
}

void UpdateStatusLine::set(std::optional<QString> line)
{
    statusLine() = std::move(line);
}

// m_network may read m_own here because the class declares m_own first, and members are
// initialized in that order. A manager passed in stays the caller's.
HttpUpdateManifestSource::HttpUpdateManifestSource(QUrl serviceBase, QNetworkAccessManager *network)
    : m_base(serviceBase.isEmpty() ? QUrl(ApiConfig::baseUrl()) : std::move(serviceBase)),
      m_own(network ? nullptr : std::make_unique<QNetworkAccessManager>()),
      m_network(network ? network : m_own.get())
{
}

HttpUpdateManifestSource::~HttpUpdateManifestSource() = default;

void HttpUpdateManifestSource::fetch(std::function<void(const UpdateFetchResult &)> done)
{
    QString base = m_base.toString();
    // Removes every trailing slash, so a base ending in "/app//" still gives "/app/version.json".
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    const QUrl url(base + QStringLiteral("/version.json"));
    QNetworkRequest request(url);
    request.setTransferTimeout(kTimeoutMs);
    QNetworkReply *reply = m_network->get(request);
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, done = std::move(done)] {
        reply->deleteLater();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // Tested before error(), since Qt also reports a 404 as an error and the status number
        // would be lost. Status 0 means no HTTP answer came. A 200 whose transfer broke off passes
        // here and is caught by the next test.
        if (status != 0 && status != 200)
            return done(UpdateFetchFailure{status, {}});
        if (reply->error() != QNetworkReply::NoError)
            return done(UpdateFetchFailure{0, reply->errorString()});
        auto parsed = parseVersionManifest(reply->readAll());
        if (auto *error = std::get_if<ManifestError>(&parsed))
            return done(UpdateFetchFailure{0, error->text});
        done(std::get<UpdateInfo>(parsed));
    });
}

UpdateCheck::UpdateCheck(UpdateManifestSource &source, std::function<bool()> isPackaged, QObject *parent)
    : QObject(parent), m_source(source), m_isPackaged(isPackaged ? std::move(isPackaged) : [] { return isMsixPackaged(); })
{
}

void UpdateCheck::refresh()
{
    // The number marks this fetch as the current one. If refresh() runs again before fetch 1
    // answers, the generation is 2 and the late answer is dropped without touching the value or
    // the status line.
    const int generation = ++m_generation;
    m_hasValue = false;
    m_value.reset();
    // The fields are set before the signal, so a slot that asks isLoading() or hasValue() already
    // sees the settled state.
    auto settle = [this](std::optional<UpdateInfo> value) {
        m_loading = false;
        m_hasValue = true;
        m_value = std::move(value);
        Q_EMIT valueChanged(m_value);
    };
    // The generation has already gone up, so a fetch still running cannot overwrite this result.
    if (m_isPackaged()) {
        UpdateStatusLine::set(UpdateStatus::packaged());
        return settle(std::nullopt);
    }
    m_loading = true;
    // The source may answer after this object is deleted; the QPointer is null by then and the
    // callback returns before using it.
    QPointer<UpdateCheck> self(this);
    m_source.fetch([self, generation, settle](const UpdateFetchResult &result) {
        if (!self || generation != self->m_generation)
            return;
        if (const auto *failure = std::get_if<UpdateFetchFailure>(&result)) {
            UpdateStatusLine::set(failure->status ? UpdateStatus::httpStatus(failure->status)
                                                  : UpdateStatus::failed(failure->error));
            return settle(std::nullopt);
        }
        const auto &info = std::get<UpdateInfo>(result);
        if (!isNewerVersion(info.version)) {
            UpdateStatusLine::set(UpdateStatus::upToDate(info.version));
            return settle(std::nullopt);
        }
        UpdateStatusLine::set(UpdateStatus::found(info.version));
        settle(info);
    });
}

void UpdateCheckScheduler::maybeCheck(UpdateCheck &check, const WallClock &clock, bool force)
{
    const QDateTime now = clock ? clock() : QDateTime::currentDateTime();
    // With a last check at 12:00:00, a call at 12:09:59 is 599 s later and is skipped, while one
    // at 12:10:00 goes through.
    if (!force && lastCheck() && lastCheck()->secsTo(now) < kMinIntervalSeconds)
        return;
    // Noted before the answer is known, so a failed fetch uses up the interval as well.
    lastCheck() = now;
    check.refresh();
}

std::optional<QDateTime> UpdateCheckScheduler::lastCheckTime()
{
    return lastCheck();
}

void UpdateCheckScheduler::resetForTesting()
{
    lastCheck().reset();
    UpdateStatusLine::set(std::nullopt);
}

QFuture<std::variant<std::optional<QString>, QString>> DatabaseUpdateShownRecords::read(const QString &key)
{
    using Answer = std::variant<std::optional<QString>, QString>;
    // A bare QString selects the error alternative of Answer. A stored text must therefore stay
    // wrapped in its optional, or it would be taken for an error; an absent key is an empty
    // optional.
    return m_db.getSetting(key).then([](const DbResult<std::optional<QString>> &r) -> Answer {
        if (!r.ok())
            return r.error().message;
        return r.value();
    });
}

QFuture<std::optional<QString>> DatabaseUpdateShownRecords::write(const QString &key, const QString &value)
{
    return m_db.setSetting(key, value).then([](const DbStatus &s) -> std::optional<QString> {
        if (!s.ok())
            return s.error().message;
        return std::nullopt;
    });
}

UpdateCheckListener::UpdateCheckListener(Deps deps, QObject *parent) : QObject(parent), m_deps(std::move(deps))
{
    // Without its check or records the listener stays idle: nothing armed, no hook.
    if (!PALVO_SOFT_ASSERT(m_deps.check && m_deps.records))
        return;
    // The own clock is declared before the timers made from it, so it is destroyed after them.
    if (!m_deps.timers) {
        m_ownTimers = std::make_unique<QtClock>();
        m_deps.timers = m_ownTimers.get();
    }
    if (!m_deps.clock)
        m_deps.clock = [] { return QDateTime::currentDateTime(); };
    m_periodic = m_deps.timers->periodic(usFromMs(kPeriodMs), [this] { check(); });
    UpdateCheckHook::set(this, [this] { check(); });
    // Connected before the refresh below, because refresh() can emit valueChanged before it
    // returns.
    connect(m_deps.check, &UpdateCheck::valueChanged, this, &UpdateCheckListener::showIfNeeded);
    // The first fetch bypasses the throttle and sets no last check time.
    if (m_deps.check->hasValue())
        showIfNeeded(m_deps.check->value());
    else if (!m_deps.check->isLoading())
        m_deps.check->refresh();
}

UpdateCheckListener::~UpdateCheckListener()
{
    // The hook's callback captures this, so it must not stay registered once the listener is gone.
    UpdateCheckHook::clearIfOwner(this);
}

void UpdateCheckListener::check()
{
    UpdateCheckScheduler::maybeCheck(*m_deps.check, m_deps.clock);
}

void UpdateCheckListener::showIfNeeded(const std::optional<UpdateInfo> &value)
{
    if (!value || m_busy || m_shown.contains(value->version))
        return;
    if (m_deps.openImportDialogCount && m_deps.openImportDialogCount() >= 1)
        return;
    // Stays set from reading the record until the dialog closes, so a second value arriving
    // meanwhile cannot open another dialog.
    m_busy = true;
    const UpdateInfo info = *value;
    // With this as context, the continuation runs on the listener's thread and is dropped if the
    // listener is destroyed first.
    m_deps.records->read(shownKey(info.version))
        .then(this, [this, info](const std::variant<std::optional<QString>, QString> &answer) {
            std::optional<QString> stored;
            // A record that cannot be read counts as absent: the error is logged and the version
            // is offered.
            if (const auto *error = std::get_if<QString>(&answer))
                palvoLog(kUpdateCheckLogTag, QStringLiteral("前回表示の記録を読めなかった: ") + *error);
            else
                stored = std::get<std::optional<QString>>(answer);
            if (stored) {
                const QDateTime at = QDateTime::fromString(*stored, Qt::ISODateWithMs);
                // The quiet time is 86400 s. An offer stored at 10:00 and looked at again at 09:59
                // the next day is 86340 s old, so nothing is shown. A text that does not parse as
                // a date does not hold the offer back.
                if (at.isValid() && at.secsTo(m_deps.clock()) < kQuietSeconds) {
                    m_busy = false;
                    return;
                }
            }
            offer(info);
        });
}

void UpdateCheckListener::offer(const UpdateInfo &info)
{
    // Entered before the write, so this listener will not offer the version again even if the
    // record cannot be stored.
    m_shown.insert(info.version);
    const QString now = m_deps.clock().toString(Qt::ISODateWithMs);
    m_deps.records->write(shownKey(info.version), now).then(this, [this, info](const std::optional<QString> &error) {
        if (error)
            palvoLog(kUpdateCheckLogTag, QStringLiteral("表示のしるしを書けなかった: ") + *error);
        // The dialog may outlive the listener, so its close callback tests this pointer before it
        // touches m_busy.
        std::weak_ptr<int> alive = m_alive;
        const bool shown = m_deps.showDialog && m_deps.showDialog(info, [this, alive] {
            if (alive.lock())
                m_busy = false;
        });
        if (!shown)
            failed(QStringLiteral("no window for the update dialog"));
    });
}

void UpdateCheckListener::failed(const QString &error)
{
    palvoLog(kUpdateCheckLogTag, QStringLiteral("お知らせを出せなかった: ") + error);
    m_busy = false;
    m_retry = m_deps.timers->singleShot(usFromMs(kRetryMs), [this] {
        m_retry.reset();
        UpdateCheckScheduler::maybeCheck(*m_deps.check, m_deps.clock, true);
    });
}

void palvoCheckUpdateNow(QObject *context, UpdateManifestSource &source, std::function<bool()> isPackaged,
                         std::function<void(const UpdateInfo &, std::function<void()> closed)> showDialog,
                         std::function<void(std::optional<bool>)> done)
{
    // Every path below ends in done, which must therefore not be empty. Neither the last check
    // time nor the value of an UpdateCheck changes here.
    if (isPackaged ? isPackaged() : isMsixPackaged()) {
        UpdateStatusLine::set(UpdateStatus::packaged());
        return done(false);
    }
    QPointer<QObject> guard(context);
    source.fetch([guard, showDialog = std::move(showDialog), done = std::move(done)](const UpdateFetchResult &result) {
        if (const auto *failure = std::get_if<UpdateFetchFailure>(&result)) {
            UpdateStatusLine::set(failure->status ? UpdateStatus::httpStatus(failure->status) : failure->error);
            return done(std::nullopt);
        }
        const auto &info = std::get<UpdateInfo>(result);
        if (!isNewerVersion(info.version)) {
            UpdateStatusLine::set(UpdateStatus::upToDate(info.version));
            return done(false);
        }
        UpdateStatusLine::set(std::nullopt);
        // The newer version was found either way, so the answer is true even when no dialog can be
        // shown.
        if (!guard || !showDialog)
            return done(true);
        showDialog(info, [done] { done(true); });
    });
}
