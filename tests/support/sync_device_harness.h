#pragma once

// One synchronising device in this process: its own support folder,
// preferences, secret store, account database, injected clock and a scope
// holding the real sync services. The database's file, the current account
// and the stable device id are process-wide, so one harness per process.

#include "fake_clock.h"

#include "core/platform/preferences.h"
#include "core/platform/secret_store.h"
#include "core/platform/standard_folders.h"
#include "core/scope/scope.h"

#include <QFuture>
#include <QString>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <optional>

class AppDatabase;
class AuthRepository;
class SyncEngine;
class SyncPushService;
class SyncTransfers;
class RecordingSync;

class SyncDeviceHarness
{
public:
    struct Options
    {
        QString root;                   // the device's folder; empty: a temporary one
        QString deviceId;               // the stable id; empty: a random one
        SyncTransfers *transfers = nullptr; // the file stages; none: the null forms
        RecordingSync *recordings = nullptr;
        // Borrowed platform parts, for a device that outlives its process; none:
        // folders under the root, preferences and secrets in memory.
        StandardFolders *folders = nullptr;
        Preferences *preferences = nullptr;
        SecretStore *secrets = nullptr;
    };

    explicit SyncDeviceHarness(const QString &serviceBase);
    SyncDeviceHarness(const QString &serviceBase, Options options);
    ~SyncDeviceHarness();

    // A device account from the service, or the stored session refreshed.
    bool bootstrap();
    bool signInWithEmail(const QString &email, const QString &password);
    bool registerWithEmail(const QString &email, const QString &password);

    Scope &scope() { return *m_scope; }
    FakeClock &clock() { return *m_clock; }
    AuthRepository &auth();
    AppDatabase &db();
    SyncEngine &engine();
    SyncPushService &push();
    QString root() const { return m_root; }
    const StandardFolders &folders() const { return *m_folders; }

    // Rows as text: columns joined by ",", rows by ";", NULL as "NULL".
    QString sql(const QString &select, const QVariantList &args = {});
    // Plain statements separated by ";", in one job.
    bool exec(const QString &statements);

    // Fires the running timer's next tick and waits until it ended.
    void tickByTimer();
    // Until no tick runs and the last one's end is published.
    bool waitIdle();
    // A kick, waited for.
    void kick();
    // Spins the event loop until `done` holds; false after `timeoutMs`.
    static bool spinUntil(const std::function<bool()> &done, int timeoutMs = 20000);

private:
    QTemporaryDir m_dir;
    QString m_root;
    std::unique_ptr<FixedStandardFolders> m_fixedFolders;
    MemoryPreferences m_memoryPreferences;
    MemorySecretStore m_memorySecrets;
    StandardFolders *m_folders = nullptr;
    Preferences *m_preferences = nullptr;
    SecretStore *m_secrets = nullptr;
    FakeClock *m_clock = nullptr;
    std::unique_ptr<Scope> m_scope;
};
