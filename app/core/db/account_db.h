#pragma once

// Which file belongs to which account, the signed-in session's storage, the
// carry-over from the single database of older versions, deleting an account's
// files, and the hand-over of an account switch to the root view. Static only;
// UI thread.

#include <QFuture>
#include <QString>

#include <functional>
#include <optional>

class Preferences;
class SecretStore;
class StandardFolders;

// What the account layer works on: the platform's in the program, fakes in tests.
struct AccountEnv
{
    Preferences &preferences;
    StandardFolders &folders;
    SecretStore &secrets;
};

// The stored session, or why there is none. StoreFailed is not "signed out":
// never replace the account because of it.
struct SessionLoad
{
    enum class Status { Found, None, StoreFailed };
    Status status = Status::None;
    QString json;
    QString error;
};

class PalvoAccountDb
{
public:
    PalvoAccountDb() = delete;

    // The account whose database the next opening uses; none at start.
    static inline std::optional<QString> currentUid;

    static inline const QString kSessionKey = QStringLiteral("palvo.auth.session");
    static inline const QString kSessionBackendKey = QStringLiteral("palvo.auth.session.backend");
    static inline const QString kLegacyOwnerKey = QStringLiteral("palvo.db.legacy_owner");

    static QString encodeUid(const QString &uid);
    static QString fileNameFor(const std::optional<QString> &uid, const Preferences &preferences);

    // The session JSON lives in the secret store; only a marker of where stays in
    // the preferences. Failures of save and clear reach the caller (false).
    static QFuture<bool> saveSessionJson(const AccountEnv &env, const QString &json);
    static QFuture<SessionLoad> loadSessionJson(const AccountEnv &env);
    static QFuture<bool> clearSession(const AccountEnv &env);

    static void claimLegacyIfUnset(Preferences &preferences, const QString &uid);
    static QFuture<std::optional<QString>> resolveCurrentUid(const AccountEnv &env);
    static QFuture<void> migrateFromDbIfNeeded(const AccountEnv &env);
    // Closes AppDatabase::current first when it serves that file, then removes the
    // file and its "-journal", "-wal" and "-shm" companions.
    static QFuture<void> deleteDbFor(const AccountEnv &env, const std::optional<QString> &uid);
};

class PalvoAccountSwitch
{
public:
    PalvoAccountSwitch() = delete;
    using Handler = std::function<QFuture<void>()>;

    // Set by the root view; cleared by it only while the handler is still its own.
    static void setHandler(const void *owner, Handler handler);
    static void clearHandler(const void *owner);
    static bool hasHandler();

    // Runs the handler (after currentUid names the next account); without one, logs.
    static QFuture<void> request();

private:
    static inline Handler s_handler;
    static inline const void *s_owner = nullptr;
};
