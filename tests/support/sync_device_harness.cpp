/*
 * Builds one synchronising device inside the test's process and drives it through the Qt event
 * loop. The constructor points process-wide settings (service address, device id, media root) at
 * this device, then registers factories in a scope from which the accessors fetch services.
 * Futures become blocking calls through the two wait helpers, which rest on spinUntil, so events
 * and timers keep running while a test waits. The destructor closes the database, drops the scope
 * and then clears the device id, account and media root.
 */
#include "sync_device_harness.h"

#include "core/media/media_paths.h"

#include "core/db/account_db.h"
#include "core/db/app_database.h"
#include "core/platform/windows_routines.h"
#include "core/time/clock.h"
#include "features/auth/auth_context.h"
#include "features/auth/model/auth_repository.h"
#include "features/sync/sync_providers.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QTimer>
#include <QUuid>

namespace {

// An empty optional means the time ran out; the work behind the future is not cancelled and may
// still end later.
template<typename T>
std::optional<T> wait(QFuture<T> future, int timeoutMs = 30000)
{
    if (!SyncDeviceHarness::spinUntil([&] { return future.isFinished(); }, timeoutMs))
        return std::nullopt;
    return future.result();
}

bool wait(QFuture<void> future, int timeoutMs = 30000)
{
    return SyncDeviceHarness::spinUntil([&] { return future.isFinished(); }, timeoutMs);
}

} // namespace

SyncDeviceHarness::SyncDeviceHarness(const QString &serviceBase) : SyncDeviceHarness(serviceBase, Options{}) {}

SyncDeviceHarness::SyncDeviceHarness(const QString &serviceBase, Options options)
{
    qputenv("PALVO_SERVICE_URL", serviceBase.toUtf8());
    // With borrowed folders and no root given, the root is their home; otherwise fixed folders are
    // built over the root and owned here.
    if (options.folders) {
        m_folders = options.folders;
        m_root = options.root.isEmpty() ? m_folders->home() : options.root;
    } else {
        m_root = options.root.isEmpty() ? m_dir.path() : options.root;
        m_fixedFolders = std::make_unique<FixedStandardFolders>(m_root);
        m_folders = m_fixedFolders.get();
    }
    m_preferences = options.preferences ? options.preferences : &m_memoryPreferences;
    m_secrets = options.secrets ? options.secrets : &m_memorySecrets;
    QDir().mkpath(m_folders->applicationSupport());
    QDir().mkpath(m_folders->temporary());
    // Media files of this device go under its own folder.
    MediaPaths::setRootForTesting(m_folders->applicationSupport());
    // Id128 gives 32 hex digits without braces or dashes. The lambdas below hold their own copies
    // because they can be called after this constructor has returned.
    const QString deviceId = options.deviceId.isEmpty() ? QUuid::createUuid().toString(QUuid::Id128) : options.deviceId;
    StableDeviceId::setSourceForTesting([deviceId] { return std::optional<QString>(deviceId); });
    PalvoAccountDb::currentUid.reset();

    m_scope = std::make_unique<Scope>();
    // The scope owns the clock and m_clock only borrows it, so clock() must not be used once the
    // scope is gone.
    m_scope->override(clockProvider, [this](Scope &) {
        auto clock = std::make_unique<FakeClock>();
        m_clock = clock.get();
        return clock;
    });
    m_scope->override(authContextProvider, [this, deviceId](Scope &) {
        return std::make_unique<AuthContext>(*m_preferences, *m_folders, *m_secrets,
                                             [deviceId] { return std::optional<QString>(deviceId); });
    });
    m_scope->override(appDatabaseProvider, [this](Scope &) {
        auto db = std::make_unique<AppDatabase>(*m_folders, *m_preferences);
        AppDatabase::setCurrent(db.get());
        return db;
    });
    // The file stages: borrowed ones live with the test, so the scope owns a forwarder.
    if (SyncTransfers *transfers = options.transfers)
        m_scope->override(syncTransfersProvider, [transfers](Scope &) {
            struct Forward : SyncTransfers
            {
                SyncTransfers *t;
                void attach(SyncEngine &engine) override { t->attach(engine); }
                QFuture<void> repairMissingThumbnails() override { return t->repairMissingThumbnails(); }
                QFuture<void> repairMissingLocalFiles() override { return t->repairMissingLocalFiles(); }
                QFuture<void> processPendingUploads() override { return t->processPendingUploads(); }
                QFuture<bool> hasObtainableThumbnailsPending() override { return t->hasObtainableThumbnailsPending(); }
                QFuture<void> processPendingThumbnails() override { return t->processPendingThumbnails(); }
                QFuture<void> processPendingDownloads() override { return t->processPendingDownloads(); }
                void expireThumbMissIfStale() override { t->expireThumbMissIfStale(); }
                void fetchNow(qint64 id, bool light, std::function<void(bool)> done) override
                {
                    t->fetchNow(id, light, std::move(done));
                }
            };
            auto f = std::make_unique<Forward>();
            // The pointer has no initial value, so it must be set before the forwarder leaves this
            // factory. Destroying the scope deletes the forwarder and leaves the test's own object
            // alone.
            f->t = transfers;
            return std::unique_ptr<SyncTransfers>(std::move(f));
        });
    if (RecordingSync *recordings = options.recordings)
        m_scope->override(recordingSyncProvider, [recordings](Scope &) {
            struct Forward : RecordingSync
            {
                RecordingSync *r;
                QFuture<void> pushRecordings() override { return r->pushRecordings(); }
                QFuture<void> pullMeta(const QJsonArray &list, const QMap<QString, qint64> &ids) override
                {
                    return r->pullMeta(list, ids);
                }
            };
            auto f = std::make_unique<Forward>();
            f->r = recordings;
            return std::unique_ptr<RecordingSync>(std::move(f));
        });
    // Runs the clock factory now: m_clock is null until then, and clock() dereferences it.
    m_scope->get(clockProvider);
}

SyncDeviceHarness::~SyncDeviceHarness()
{
    // The close is waited for while the scope still owns the database; a null pointer means there
    // is none to close.
    if (AppDatabase *db = m_scope->peek(appDatabaseProvider))
        wait(db->close());
    m_scope.reset();
    // Cleared after the scope, so its objects still find this device's id, account and media root
    // while they are destroyed.
    StableDeviceId::setSourceForTesting({});
    PalvoAccountDb::currentUid.reset();
    MediaPaths::setRootForTesting({});
}

AuthRepository &SyncDeviceHarness::auth() { return m_scope->get(authRepositoryProvider); }
AppDatabase &SyncDeviceHarness::db() { return m_scope->get(appDatabaseProvider); }
SyncEngine &SyncDeviceHarness::engine() { return m_scope->get(syncEngineProvider); }
SyncPushService &SyncDeviceHarness::push() { return m_scope->get(syncPushServiceProvider); }

bool SyncDeviceHarness::bootstrap()
{
    const auto session = wait(auth().bootstrap());
    return session && session->has_value();
}

bool SyncDeviceHarness::signInWithEmail(const QString &email, const QString &password)
{
    // Two layers of optional: the outer is empty on a timeout, the inner holds the error reported
    // by the repository. Success is a future that finished with no error.
    const auto error = wait(auth().signInWithEmail(email, password));
    return error && !error->has_value();
}

bool SyncDeviceHarness::registerWithEmail(const QString &email, const QString &password)
{
    const auto error = wait(auth().registerWithEmail(email, password));
    return error && !error->has_value();
}

QString SyncDeviceHarness::sql(const QString &select, const QVariantList &args)
{
    // The job captures its text and arguments by value since it can outlive this call after a
    // timeout. Rows (1, NULL) and (2, x) come back as "1,NULL;2,x"; no rows give an empty string.
    const auto rows = wait(db().run([select, args](SqlSession &s) {
        QStringList out;
        const SqlResult result = s.connection().query(select, args);
        for (const QVector<QVariant> &row : result.rows) {
            QStringList cols;
            for (const QVariant &v : row)
                cols.append(v.isNull() ? QStringLiteral("NULL") : v.toString());
            out.append(cols.join(QLatin1Char(',')));
        }
        return out.join(QLatin1Char(';'));
    }));
    if (!rows)
        return QStringLiteral("TIMEOUT");
    return rows->ok() ? rows->value() : QStringLiteral("ERROR: ") + rows->error().message;
}

bool SyncDeviceHarness::exec(const QString &statements)
{
    const auto done = wait(db().run([statements](SqlSession &s) {
        // The split cuts at every ";", even inside a quoted text or a trigger body, so such
        // statements cannot go through here. The blank piece after a trailing ";" is skipped.
        for (const QString &statement : statements.split(QLatin1Char(';'), Qt::SkipEmptyParts))
            if (!statement.trimmed().isEmpty())
                s.execute(statement);
    }));
    if (done && !done->ok())
        qWarning("exec failed: %s", qPrintable(done->error().message));
    return done && done->ok();
}

void SyncDeviceHarness::tickByTimer()
{
    SyncEngine &e = engine();
    // A stage may publish "not busy" before the tick's end; the end is the
    // publish that stamps a new lastSyncedAt.
    const std::optional<QDateTime> before = e.activity.value().lastSyncedAt;
    // Moving the fake clock by one whole period makes the running timer due. The earlier stamp has
    // to be read first, or a tick ending during the advance would go unseen and the wait would run
    // to its limit.
    clock().advanceMs(e.periodMs());
    spinUntil([&] { return !e.isBusy() && !e.activity.value().busy && e.activity.value().lastSyncedAt != before; });
}

bool SyncDeviceHarness::waitIdle()
{
    SyncEngine &e = engine();
    // The published value, not only the flag: the flag clears before the tick's last steps.
    return spinUntil([&] { return !e.isBusy() && !e.activity.value().busy; });
}

void SyncDeviceHarness::kick() { wait(engine().kick()); }

bool SyncDeviceHarness::spinUntil(const std::function<bool()> &done, int timeoutMs)
{
    // The condition is tested before the deadline, so work that ended during the last turn still
    // counts, and a zero timeout checks once without running events.
    QDeadlineTimer deadline(timeoutMs);
    // Sleeps between events instead of spinning: a future finished on a worker
    // thread posts nothing here, so a short timer wakes the check.
    QTimer wake;
    wake.start(2);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}
