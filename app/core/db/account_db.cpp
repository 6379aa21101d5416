/*
 * Keeps the signed-in session in the secret store and derives from its uid which database file an
 * account uses. At start-up migrateFromDbIfNeeded can carry a session over from the older
 * database, and resolveCurrentUid then sets currentUid, which fileNameFor turns into a file name.
 * The preferences hold the shared markers: where the session was stored and which account owns the
 * unmarked file. The asynchronous steps capture the environment's objects by pointer or reference,
 * so these must outlive the returned futures.
 */
#include "account_db.h"

#include "app_database.h"

#include "core/log.h"
#include "core/platform/preferences.h"
#include "core/platform/secret_store.h"
#include "core/platform/standard_folders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtConcurrent/QtConcurrent>

#include <sqlite3.h>

namespace {
constexpr char kAccountDbLogTag[] = "AccountDb";

std::optional<QString> userUidOf(const QString &json, QString *error)
{
    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(json.toUtf8(), &parseError);
    // `error` is set only for text that is not a JSON object, such as "[]" or broken JSON. An
    // object without a usable userUid gives nullopt and no error, so callers log only the first
    // case.
    if (!doc.isObject()) {
        if (error)
            *error = parseError.error != QJsonParseError::NoError ? parseError.errorString()
                                                                   : QStringLiteral("not a JSON object");
        return std::nullopt;
    }
    const QJsonValue uid = doc.object().value(QStringLiteral("userUid"));
    if (!uid.isString() || uid.toString().isEmpty())
        return std::nullopt;
    return uid.toString();
}

// Reads (or, with `newValue`, rewrites) the session row of the older single
// database, with a connection of its own.
std::optional<QString> legacySessionRow(const QString &path, const std::optional<QString> &newValue, QString *error)
{
    sqlite3 *db = nullptr;
    std::optional<QString> value;
    // Neither mode has the create flag, so an absent file is an error and not a new empty
    // database.
    const int flags = newValue ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, flags, nullptr) != SQLITE_OK) {
        *error = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("cannot open");
        // SQLite can hand back a handle even when opening fails, and it has to be closed too;
        // closing null does nothing.
        sqlite3_close(db);
        return std::nullopt;
    }
    sqlite3_stmt *stmt = nullptr;
    const char *sql = newValue ? "UPDATE app_settings SET value = ? WHERE key = 'auth.session'"
                               : "SELECT value FROM app_settings WHERE key = 'auth.session'";
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) {
        *error = QString::fromUtf8(sqlite3_errmsg(db));
    } else {
        QByteArray bytes;
        if (newValue) {
            bytes = newValue->toUtf8();
            sqlite3_bind_text(stmt, 1, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
        }
        const int rc = sqlite3_step(stmt);
        // A rewrite ends in SQLITE_DONE, so it returns nullopt on success as well: the caller
        // judges it by `error` alone. A read that finds no row, or a value that is not text, also
        // leaves both empty.
        if (rc == SQLITE_ROW && sqlite3_column_type(stmt, 0) == SQLITE_TEXT)
            value = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0)));
        else if (rc != SQLITE_ROW && rc != SQLITE_DONE)
            *error = QString::fromUtf8(sqlite3_errmsg(db));
    }
    // The statement goes first, because sqlite3_close refuses a connection that still has one.
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return value;
}

QString supportPath(const AccountEnv &env, const QString &name)
{
    return QDir(env.folders.applicationSupport()).filePath(name);
}

void removeFiles(const QString &path)
{
    // The database itself comes first, and a failed delete ends the loop: a file that stays keeps
    // its companions, which may hold changes not yet written into it.
    for (const char *suffix : {"", "-journal", "-wal", "-shm"}) {
        const QString file = path + QLatin1String(suffix);
        if (!QFileInfo::exists(file))
            continue;
        QFile f(file);
        if (!f.remove()) {
            palvoLog(kAccountDbLogTag, QStringLiteral("delete failed: ") + f.errorString());
            return;
        }
    }
}

} // namespace

QString PalvoAccountDb::encodeUid(const QString &uid)
{
    // Everything but ASCII letters, digits and "-._~" is escaped, so a uid cannot bring a path
    // separator into the file name: "a/b" becomes "a%2Fb". The result is pure ASCII, so fromLatin1
    // loses nothing.
    return QString::fromLatin1(uid.toUtf8().toPercentEncoding(QByteArray(), QByteArray(), '%'));
}

QString PalvoAccountDb::fileNameFor(const std::optional<QString> &uid, const Preferences &preferences)
{
    if (!uid || uid->isEmpty())
        return QStringLiteral("palvo.sqlite");
    // The recorded owner shares the unmarked file with the signed-out state. Another account, say
    // "u1", gets "palvo_u1.sqlite". Changing the owner key therefore changes which data an account
    // sees.
    if (preferences.getString(kLegacyOwnerKey) == *uid)
        return QStringLiteral("palvo.sqlite");
    return QStringLiteral("palvo_") + encodeUid(*uid) + QStringLiteral(".sqlite");
}

QFuture<bool> PalvoAccountDb::saveSessionJson(const AccountEnv &env, const QString &json)
{
    Preferences *prefs = &env.preferences;
    return env.secrets.write(kSessionKey, json).then([prefs](const SecretResult &r) {
        // On failure the preferences stay as they were, so a copy still kept there is not lost.
        if (!r.ok()) {
            palvoLog(kAccountDbLogTag, QStringLiteral("session save failed: ") + r.error().message);
            return false;
        }
        // loadSessionJson passes this marker back to the store as a hint when it reads.
        prefs->setString(kSessionBackendKey, r.value().backend);
        prefs->remove(kSessionKey); // no copy left in the clear
        return true;
    });
}

QFuture<SessionLoad> PalvoAccountDb::loadSessionJson(const AccountEnv &env)
{
    const std::optional<QString> plain = env.preferences.getString(kSessionKey);
    // The session is reported as found whether or not the move succeeded; after a failed move the
    // plain copy remains and the next load tries again.
    if (plain && !plain->isEmpty()) {
        // A session kept in the clear by an older version: move it into the store.
        return saveSessionJson(env, *plain).then([json = *plain](bool) {
            return SessionLoad{SessionLoad::Status::Found, json, {}};
        });
    }
    if (plain)
        env.preferences.remove(kSessionKey);
    const QString hint = env.preferences.getString(kSessionBackendKey).value_or(QString());
    return env.secrets.read(kSessionKey, hint).then([](const SecretResult &r) {
        if (!r.ok()) {
            palvoLog(kAccountDbLogTag, QStringLiteral("session load failed: ") + r.error().message);
            return SessionLoad{SessionLoad::Status::StoreFailed, {}, r.error().message};
        }
        const std::optional<QString> &json = r.value().secret;
        // An empty secret counts as no session, not as a failure.
        if (!json || json->isEmpty())
            return SessionLoad{SessionLoad::Status::None, {}, {}};
        return SessionLoad{SessionLoad::Status::Found, *json, {}};
    });
}

QFuture<bool> PalvoAccountDb::clearSession(const AccountEnv &env)
{
    Preferences *prefs = &env.preferences;
    return env.secrets.remove(kSessionKey).then([prefs](const SecretResult &r) {
        // The plain copy goes even when the store fails to remove its own; otherwise the next load
        // would find it and sign the account in again.
        prefs->remove(kSessionKey);
        if (!r.ok())
            palvoLog(kAccountDbLogTag, QStringLiteral("session clear failed: ") + r.error().message);
        return r.ok();
    });
}

void PalvoAccountDb::claimLegacyIfUnset(Preferences &preferences, const QString &uid)
{
    // The first account to claim keeps the unmarked file. Overwriting the owner would open one
    // account's data for another and send the first to a different file.
    if (preferences.getString(kLegacyOwnerKey).has_value())
        return;
    preferences.setString(kLegacyOwnerKey, uid);
    palvoLog(kAccountDbLogTag, QStringLiteral("無印を使うアカウントに決めた: ") + uid);
}

QFuture<std::optional<QString>> PalvoAccountDb::resolveCurrentUid(const AccountEnv &env)
{
    return loadSessionJson(env).then([](const SessionLoad &load) -> std::optional<QString> {
        // Cleared before the outcome is looked at, so a failed load cannot leave the previous
        // account current. Both "no session" and "store failed" give nullopt here; a caller that
        // must tell them apart needs loadSessionJson.
        currentUid.reset();
        if (load.status != SessionLoad::Status::Found)
            return std::nullopt;
        QString error;
        currentUid = userUidOf(load.json, &error);
        if (!error.isEmpty())
            palvoLog(kAccountDbLogTag, QStringLiteral("uid resolve failed: ") + error);
        return currentUid;
    });
}

QFuture<void> PalvoAccountDb::migrateFromDbIfNeeded(const AccountEnv &env)
{
    // A plain session is moved by loadSessionJson, and a recorded owner means the unmarked file is
    // already assigned; either way there is nothing to carry over.
    if (env.preferences.getString(kSessionKey) || env.preferences.getString(kLegacyOwnerKey))
        return QtFuture::makeReadyFuture();
    // This copies the struct of references, not the objects: `env` itself may be gone when the
    // continuation runs.
    const AccountEnv copy = env;
    const QString hint = env.preferences.getString(kSessionBackendKey).value_or(QString());
    // This step returns a future of its own, and unwrap() at the end makes the caller's future
    // wait for the inner save as well.
    return env.secrets.read(kSessionKey, hint).then([copy](const SecretResult &stored) {
        if (!stored.ok()) {
            palvoLog(kAccountDbLogTag, QStringLiteral("migrate failed: ") + stored.error().message);
            return QtFuture::makeReadyFuture();
        }
        // A session already in the store wins over the one in the older database.
        if (stored.value().secret && !stored.value().secret->isEmpty())
            return QtFuture::makeReadyFuture();
        const QString path = supportPath(copy, QStringLiteral("palvo.sqlite"));
        if (!QFileInfo::exists(path))
            return QtFuture::makeReadyFuture();
        QString error;
        const std::optional<QString> value = legacySessionRow(path, std::nullopt, &error);
        if (!error.isEmpty())
            palvoLog(kAccountDbLogTag, QStringLiteral("legacy read skipped: ") + error);
        if (!value || value->isEmpty())
            return QtFuture::makeReadyFuture();
        QString decodeError;
        const std::optional<QString> uid = userUidOf(*value, &decodeError);
        if (!decodeError.isEmpty())
            palvoLog(kAccountDbLogTag, QStringLiteral("migrate failed: ") + decodeError);
        if (!uid)
            return QtFuture::makeReadyFuture();
        // The order matters: save, then record the owner, then blank the old token. When the save
        // fails nothing else has changed, so the next call starts over with the old row intact.
        return saveSessionJson(copy, *value).then([copy, path, uid, json = *value](bool saved) {
            if (!saved)
                return;
            copy.preferences.setString(kLegacyOwnerKey, *uid);
            palvoLog(kAccountDbLogTag, QStringLiteral("旧セッションを引き継いだ (無印を使う人: ") + *uid + QLatin1Char(')'));
            // The copy is safe in the store: the token must not stay in the clear.
            QJsonObject session = QJsonDocument::fromJson(json.toUtf8()).object();
            // Only the token is emptied; the other fields of the row are written back, and a row
            // without a token is not touched.
            if (session.contains(QStringLiteral("token"))) {
                session.insert(QStringLiteral("token"), QString());
                QString error;
                legacySessionRow(path, QString::fromUtf8(QJsonDocument(session).toJson(QJsonDocument::Compact)),
                                 &error);
                if (!error.isEmpty())
                    palvoLog(kAccountDbLogTag, QStringLiteral("migrate failed: ") + error);
            }
        });
    }).unwrap();
}

QFuture<void> PalvoAccountDb::deleteDbFor(const AccountEnv &env, const std::optional<QString> &uid)
{
    // The path is fixed now, so a later change of the owner key cannot redirect the deletion.
    const QString path = supportPath(env, fileNameFor(uid, env.preferences));
    AppDatabase *open = AppDatabase::current();
    QFuture<void> closed = QtFuture::makeReadyFuture();
    // Both sides are made absolute, so two spellings of one path still match.
    if (open && QFileInfo(open->filePath()).absoluteFilePath() == QFileInfo(path).absoluteFilePath())
        closed = open->close(); // an open file cannot be deleted everywhere, and would be written again
    // The files are removed on a pool thread, and only after the close has finished.
    return closed.then(QtFuture::Launch::Async, [path] { removeFiles(path); });
}

void PalvoAccountSwitch::setHandler(const void *owner, Handler handler)
{
    s_owner = owner;
    s_handler = std::move(handler);
}

void PalvoAccountSwitch::clearHandler(const void *owner)
{
    // When a new root view registers before the old one is destroyed, the old one's late call must
    // leave the new handler in place.
    if (s_owner != owner)
        return;
    s_owner = nullptr;
    s_handler = nullptr;
}

bool PalvoAccountSwitch::hasHandler() { return bool(s_handler); }

QFuture<void> PalvoAccountSwitch::request()
{
    if (!s_handler) {
        palvoLog(kAccountDbLogTag, QStringLiteral("切り替えを受ける先が居ない"));
        // The future is finished as if the switch had been done, so a caller that needs to know
        // must ask hasHandler() first.
        return QtFuture::makeReadyFuture();
    }
    return s_handler();
}
