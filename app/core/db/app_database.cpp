/*
 * Runs the account's SQLite database on a worker thread and offers its queries, watches and shared
 * operations to the UI thread as futures. Each operation becomes a job given to post(); the first
 * job makes the worker open the file, migrate it and keep the connection in Backend. Tables
 * changed by a job gather in Backend and are handed to wake() on the UI thread, which reruns the
 * watches that read them. close() queues a last job that closes the file, and the destructor then
 * parks the worker so that nobody waits for it. Jobs share ownership of Backend, since they can
 * outlast the AppDatabase.
 */
#include "app_database.h"

#include "account_db.h"
#include "db_worker.h"
#include "migrations.h"

#include "core/log.h"
#include "core/platform/platform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <mutex>
#include <vector>

#include <sqlite3.h>

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {
constexpr char kAppDatabaseLogTag[] = "AppDatabase";
constexpr char kMigrateLogTag[] = "migrate";

// Not owning: makeCurrentAppDatabase sets it, and close() clears it when it still names the
// database being closed.
AppDatabase *s_current = nullptr;

// The workers of databases that were let go: each one still runs the jobs queued
// before, closes its file and ends. UI thread only.
std::vector<std::unique_ptr<DbWorker>> &workersLetGo()
{
    static std::vector<std::unique_ptr<DbWorker>> workers;
    return workers;
}

// Joins those left when the application object goes, before it is gone: their
// last answers are posted to it.
void joinWorkersLetGo() { std::exchange(workersLetGo(), {}).clear(); }

// The worker is joined once its file closed, when its thread is ending anyway,
// so the UI thread never waits for a job.
void letGo(std::unique_ptr<DbWorker> worker, QFuture<void> closed)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return; // no event loop to come back to: the destructor joins
    // The initializer of a static runs once, so the exit routine is registered a single time
    // however many databases are let go.
    static const bool joinedAtTheEnd = (qAddPostRoutine(&joinWorkersLetGo), true);
    Q_UNUSED(joinedAtTheEnd);
    // Serves only to find the entry again; it is compared and not dereferenced.
    DbWorker *raw = worker.get();
    workersLetGo().push_back(std::move(worker));
    closed.then(app, [raw] {
        auto &workers = workersLetGo();
        const auto it = std::find_if(workers.begin(), workers.end(), [raw](const auto &w) { return w.get() == raw; });
        if (it != workers.end())
            workers.erase(it);
    });
}

const QString kUnmarkedName = QStringLiteral("palvo.sqlite");
const QString kOlderName = QStringLiteral("lumora.sqlite");

void useTemporaryFolderOnce(const QString &folder)
{
    // The SQLite variable belongs to the whole process and must not change while connections are
    // in use, so only the first call counts. SQLite may free the string itself, hence
    // sqlite3_mprintf.
    static std::once_flag once;
    std::call_once(once, [&] {
        if (!folder.isEmpty())
            sqlite3_temp_directory = sqlite3_mprintf("%s", QDir::toNativeSeparators(folder).toUtf8().constData());
    });
}
// The family's data is the computer user's own: the folder 0700 and the file 0600, made so or,
// left by an older version, made so now (only others' rights go: a read-only file stays so).
// SQLite gives its journal, -wal and -shm the file's mode.
void keepToOwner(const QString &folder, const QString &path)
{
#ifndef Q_OS_WIN
    const auto ownerOnly = [](const QString &entry) {
        // Qt reports the rights of the file's owner and of the current user as separate flags;
        // both sets belong in the mask, or the user's own bits would be taken for others' rights.
        const QFile::Permissions own = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadUser
            | QFile::WriteUser | QFile::ExeUser;
        const QFile::Permissions now = QFileInfo(entry).permissions();
        // A file of mode 0644 becomes 0600 and a folder of 0755 becomes 0700, while 0400 has
        // nothing to lose and is left alone.
        if (now & ~own)
            QFile::setPermissions(entry, now & own);
    };
    ownerOnly(folder);
    if (!QFileInfo::exists(path)) {
        // Created before SQLite opens it, so the file never exists with wider rights. O_EXCL
        // leaves alone a file that appeared since the check, and SQLite takes the empty file as a
        // new database.
        const int fd = ::open(QFile::encodeName(path).constData(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
        if (fd >= 0)
            ::close(fd);
    }
    for (const char *suffix : {"", "-journal", "-wal", "-shm"}) {
        const QString file = path + QLatin1String(suffix);
        if (QFileInfo(file).isFile())
            ownerOnly(file);
    }
#else
    Q_UNUSED(folder);
    Q_UNUSED(path);
#endif
}
} // namespace

// Worker-side state: touched only by jobs on the worker thread.
struct AppDatabase::Backend
{
    // Declared before the session, which is built from it: members are constructed in this order
    // and destroyed in reverse.
    SqlConnection connection;
    SqlSession session{connection};
    bool opened = false;
    // Once set it stays: each later job gets this same error, and another attempt needs a new
    // AppDatabase.
    std::optional<DbError> openError;
    QString supportFolder;
    QString temporaryFolder;
    QString fileName;

    // Changes committed on the worker and not yet handed to the UI thread: one
    // hand-over carries all that gathered meanwhile (wakes may merge).
    std::mutex changesMutex;
    QVector<TableChange> pendingChanges;
    // True from the moment a hand-over is due until takeChanges() collects it.
    bool handOverPosted = false;

    // Answers whether the caller must post a hand-over.
    bool addChanges(const QVector<TableChange> &changes)
    {
        std::lock_guard lock(changesMutex);
        for (const TableChange &c : changes)
            if (!pendingChanges.contains(c))
                pendingChanges.append(c);
        // If three jobs commit before the UI thread gets its turn, the first gets true and posts;
        // the other two get false, and the one wake carries the changes of all three.
        return !std::exchange(handOverPosted, true);
    }
    QVector<TableChange> takeChanges()
    {
        std::lock_guard lock(changesMutex);
        // Reset under the same lock that empties the list: a change added just afterwards finds
        // false and posts again, so none is left waiting without a hand-over.
        handOverPosted = false;
        return std::exchange(pendingChanges, {});
    }

    void ensureOpen()
    {
        // Called before each job, but only the first call does the work, whether it succeeds or
        // fails.
        if (opened || openError)
            return;
        try {
            // Has to come before the open: once a database exists in the support folder, nothing
            // is moved from the older one.
            migrateLegacyWindowsDataDir(supportFolder);
            QDir().mkpath(supportFolder);
            const QDir dir(supportFolder);
            QString path = dir.filePath(fileName);
            // Only the unmarked file can come from the older name; an account's own "palvo_..."
            // file starts empty when it does not exist.
            if (fileName == kUnmarkedName && !QFileInfo::exists(path) && QFileInfo::exists(dir.filePath(kOlderName))) {
                if (!QFile::rename(dir.filePath(kOlderName), path))
                    path = dir.filePath(kOlderName); // tried again at the next opening
            }
            useTemporaryFolderOnce(temporaryFolder);
            // Comes before the open, because SQLite creates its companion files with the mode the
            // database has by then.
            keepToOwner(supportFolder, path);
            connection.open(path);
            // A statement that meets another connection's lock retries for up to 8 seconds before
            // it fails. Set before the migration so that this waits too.
            connection.execute(QStringLiteral("PRAGMA busy_timeout = 8000;"));
            schema_migration::migrate(session);
            // Reached only after the migration: when that throws, the connection is closed again
            // and no job sees a half-migrated schema.
            opened = true;
        } catch (const SqlFailure &failure) {
            openError = failure.error;
            connection.close();
            palvoLog(kAppDatabaseLogTag, QStringLiteral("open failed: ") + failure.error.message);
        }
    }
};

AppDatabase::AppDatabase(StandardFolders &folders, Preferences &preferences, QObject *parent)
    : QObject(parent), m_folders(folders), m_preferences(preferences), m_backend(std::make_shared<Backend>()),
      m_worker(std::make_unique<DbWorker>())
{
    // Started here and finished by the job that close() queues.
    m_closing->start();
}

AppDatabase::~AppDatabase()
{
    // Queues the closing job first, or does nothing if already closed; letGo() can then hold the
    // worker until the file is closed.
    close();
    letGo(std::move(m_worker), whenClosed());
}

AppDatabase *AppDatabase::current() { return s_current; }
void AppDatabase::setCurrent(AppDatabase *db) { s_current = db; }

std::unique_ptr<AppDatabase> makeCurrentAppDatabase()
{
    auto db = std::make_unique<AppDatabase>(Platform::folders(), Platform::preferences());
    // The caller owns the database; current() is only a pointer to it.
    AppDatabase::setCurrent(db.get());
    return db;
}

QString AppDatabase::filePath() const
{
    // Until the first post the answer follows currentUid; from then on it is frozen, so an account
    // switch does not change the path of a database already in use.
    if (m_planned)
        return m_plannedPath;
    return QDir(m_folders.applicationSupport())
        .filePath(PalvoAccountDb::fileNameFor(PalvoAccountDb::currentUid, m_preferences));
}

qint64 AppDatabase::longestJobUs() const { return m_worker ? m_worker->longestJobUs() : 0; }

void AppDatabase::resetLongestJob()
{
    if (m_worker)
        m_worker->resetLongestJob();
}

bool AppDatabase::post(Job job)
{
    // The job is dropped without being called, so false is the only sign the caller gets.
    if (m_closed)
        return false;
    if (!m_planned) {
        // The account whose file opens is the one current when the first statement is issued.
        m_plannedPath = filePath();
        m_planned = true;
        // Written on the UI thread without a lock; this works because no job has been posted yet,
        // and the worker reads them only from its first job on.
        m_backend->supportFolder = m_folders.applicationSupport();
        m_backend->temporaryFolder = m_folders.temporary();
        m_backend->fileName = QFileInfo(m_plannedPath).fileName();
    }
    // The job may run after this database is gone: it reaches it only through a
    // guard read on the UI thread.
    return m_worker->post([self = QPointer<AppDatabase>(this), backend = m_backend, job = std::move(job)] {
        backend->ensureOpen();
        if (backend->openError) {
            // A job gets either a session or an error, the other being null, and must check which
            // before using the session.
            job(nullptr, &*backend->openError);
            return;
        }
        job(&backend->session, nullptr);
        const QVector<TableChange> changes = backend->session.takeChanges();
        // addChanges() answers true only when no hand-over is under way, so a burst of jobs does
        // not flood the event loop.
        if (!changes.isEmpty() && backend->addChanges(changes))
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [self, backend] {
                    if (self)
                        self->wake(backend->takeChanges());
                },
                Qt::QueuedConnection);
    });
}

void AppDatabase::wake(const QVector<TableChange> &changes)
{
    const QSet<QString> tables = tablesWokenBy(changes);
    // Copy: a subscriber may subscribe or unsubscribe while we wake.
    const QList<WatchEntry> entries = m_watches.values();
    for (const WatchEntry &e : entries)
        if (e.tables.intersects(tables))
            e.rerun();
}

QFuture<void> AppDatabase::close()
{
    if (m_closed)
        return whenClosed();
    // Set first: from here on post() refuses new jobs, which makes the closing job below the last
    // one. That job goes straight to the worker because post() would refuse it too.
    m_closed = true;
    if (s_current == this)
        s_current = nullptr;
    // Captures the backend and the promise, not `this`, because the database may be destroyed
    // before the job runs.
    m_worker->post([backend = m_backend, promise = m_closing] {
        backend->connection.close();
        // On the UI thread, like every other answer (see finishOnUiThread).
        const auto finish = [promise] { promise->finish(); };
        if (QCoreApplication *app = QCoreApplication::instance())
            QMetaObject::invokeMethod(app, finish, Qt::QueuedConnection);
        else
            finish();
    });
    // Comes after the post, so that the closing job is already queued when the worker is told to
    // stop.
    m_worker->stop();
    return whenClosed();
}

QueryWatchBase::~QueryWatchBase()
{
    // Unsubscribes, so later wakes no longer rerun the query of a watch that is gone.
    if (m_db)
        m_db->unwatch(m_id);
}

void QueryWatchBase::refresh()
{
    if (m_db)
        m_db->rerun(m_id);
}

void AppDatabase::rerun(quint64 id)
{
    const auto it = m_watches.constFind(id);
    // An id no longer registered is ignored.
    if (it != m_watches.cend())
        it->rerun();
}

QFuture<DbResult<QList<JoinedRow>>> AppDatabase::get(const JoinedSelect &query)
{
    // The query is captured by value, because the caller's object may be gone when the worker runs
    // the job.
    return run([query](SqlSession &s) { return s.get(query); });
}

std::unique_ptr<QueryWatch<QList<JoinedRow>>> AppDatabase::watch(const JoinedSelect &query)
{
    return makeWatch<QList<JoinedRow>>(query.tables(), [query](SqlSession &s) { return s.get(query); });
}

std::unique_ptr<QueryWatch<QList<QVariantMap>>> AppDatabase::watchCustom(const QString &sql, const QVariantList &args,
                                                                         const QSet<QString> &readsTables)
{
    // The SQL is not examined for its tables: a table left out of readsTables changes without this
    // watch being rerun.
    return makeWatch<QList<QVariantMap>>(readsTables, [sql, args](SqlSession &s) { return s.select(sql, args); });
}

QFuture<DbResult<QList<QVariantMap>>> AppDatabase::customSelect(const QString &sql, const QVariantList &args)
{
    return run([sql, args](SqlSession &s) { return s.select(sql, args); });
}

QFuture<DbStatus> AppDatabase::customStatement(const QString &sql, const QVariantList &args)
{
    return run([sql, args](SqlSession &s) { s.execute(sql, args); });
}

QFuture<DbResult<qint64>> AppDatabase::customInsert(const QString &sql, const QVariantList &args)
{
    return run([sql, args](SqlSession &s) { return s.insert(sql, args); });
}

// ---- shared operations

QFuture<DbResult<std::optional<QString>>> AppDatabase::getSetting(const QString &key)
{
    const auto query = Select(m_appSettings).where(m_appSettings.key.eq(key));
    return run([query](SqlSession &s) -> std::optional<QString> {
        const std::optional<AppSetting> row = s.getSingle(query);
        // A key with no row gives nullopt, which differs from a row that holds an empty string.
        return row ? std::optional<QString>(row->value) : std::nullopt;
    });
}

QFuture<DbStatus> AppDatabase::setSetting(const QString &key, const QString &value)
{
    // The table description is copied into the job, which must not reach for members of a database
    // that may be gone by then. The operations on profiles do the same.
    const AppSettingsTable table = m_appSettings;
    return run([table, key, value](SqlSession &s) {
        s.insertOnConflictUpdate(table, AppSettingsCompanion::insert(key, value));
    });
}

void AppDatabase::notifySyncTablesChanged()
{
    QVector<TableChange> changes;
    // Wakes the watches directly, with no job and no commit, so it must be called on the UI
    // thread. Watches that read only app_settings are not named here.
    for (const char *table : {"videos", "video_states", "video_notes", "playlists", "playlist_videos", "profiles",
                              "profile_settings", "practice_days"})
        changes.append(TableChange{QString::fromUtf8(table), std::nullopt});
    wake(changes);
}

QFuture<DbResult<std::optional<qint64>>> AppDatabase::getUncategorizedPlaylistId(std::optional<qint64> profileId)
{
    // Without a profile id the Unsorted playlist of any profile will do; as no order is given,
    // which one comes back is open when there are several.
    auto query = Select(m_playlists).where(m_playlists.isUncategorized.eq(true));
    if (profileId)
        query.where(m_playlists.profileId.eq(*profileId));
    query.limit(1);
    return run([query](SqlSession &s) -> std::optional<qint64> {
        const QList<Playlist> rows = s.get(query);
        return rows.isEmpty() ? std::nullopt : std::optional<qint64>(rows.first().id);
    });
}

QFuture<DbResult<int>> AppDatabase::dropUnusedSeedProfiles()
{
    // One transaction: no statement slips between the choice and the deletes.
    return transaction([](SqlSession &s) { return dropUnusedSeedProfilesIn(s); });
}

QList<qint64> AppDatabase::untouchedSeedProfilesIn(SqlSession &s)
{
    QList<qint64> ids;
    // A profile counts as untouched when it has no cloud id, still bears the seed name, has no
    // video in any playlist, and owns no playlist besides Unsorted. A NULL is_uncategorized counts
    // as a playlist of the user's own and so keeps the profile.
    for (const QVariantMap &row : s.select(QStringLiteral(
             "SELECT p.id FROM profiles p "
             "WHERE (p.cloud_profile_id IS NULL OR p.cloud_profile_id = '') "
             "AND p.name = ? "
             "AND NOT EXISTS (SELECT 1 FROM playlist_videos pv JOIN playlists pl ON pl.id = pv.playlist_id "
             "WHERE pl.profile_id = p.id) "
             "AND NOT EXISTS (SELECT 1 FROM playlists pl WHERE pl.profile_id = p.id "
             "AND (pl.is_uncategorized IS NULL OR pl.is_uncategorized = 0)) ORDER BY p.id"),
             {QStringLiteral("じぶん")}))
        ids.append(row.value(QStringLiteral("id")).toLongLong());
    return ids;
}

int AppDatabase::dropUnusedSeedProfilesIn(SqlSession &s, QList<qint64> *dropped)
{
    const AppSettingsTable settings;
    // Nothing is dropped until a profile with a cloud id exists. Untouched profiles have none, so
    // at least that one remains and the device is not left without a profile.
    if (s.select(QStringLiteral("SELECT 1 FROM profiles WHERE cloud_profile_id IS NOT NULL AND cloud_profile_id <> '' "
                                "LIMIT 1"))
            .isEmpty())
        return 0;
    const QList<qint64> found = untouchedSeedProfilesIn(s);
    if (found.isEmpty())
        return 0;
    const QList<QVariantMap> active =
        s.select(QStringLiteral("SELECT value FROM app_settings WHERE key = 'active_profile_id'"));
    bool parsed = false;
    // `parsed` stays false when the row is absent, empty or not a number, so the fallback 0 is not
    // mistaken for a chosen profile.
    const qint64 activeId =
        active.isEmpty() ? 0 : active.first().value(QStringLiteral("value")).toString().toLongLong(&parsed);
    for (const qint64 id : found) {
        // The selection above guarantees that these playlists are empty Unsorted ones, so there
        // are no video memberships to remove.
        s.execute(QStringLiteral("DELETE FROM playlists WHERE profile_id = ?"), {id});
        s.execute(QStringLiteral("DELETE FROM profiles WHERE id = ?"), {id});
    }
    // The device goes on with the family's profile rather than with none.
    if (parsed && found.contains(activeId)) {
        // If the active profile 3 was dropped and the family has 7 (sort_order 0) and 5
        // (sort_order 1), "7" is stored; the id decides only between equal sort_order values.
        const QList<QVariantMap> family = s.select(QStringLiteral(
            "SELECT id FROM profiles WHERE cloud_profile_id IS NOT NULL AND cloud_profile_id <> '' "
            "ORDER BY sort_order, id LIMIT 1"));
        const QString next = family.isEmpty() ? QString() : family.first().value(QStringLiteral("id")).toString();
        s.insertOnConflictUpdate(settings, AppSettingsCompanion::insert(QStringLiteral("active_profile_id"), next));
    }
    if (dropped)
        *dropped = found;
    return int(found.size());
}

QFuture<DbResult<QSet<QString>>> AppDatabase::pendingDeletionKeys()
{
    return run([](SqlSession &s) {
        QSet<QString> keys;
        const SqlResult result =
            s.connection().query(QStringLiteral("SELECT entity_type, cloud_id FROM pending_sync_deletions"));
        for (const QVector<QVariant> &row : result.rows)
            keys.insert(row.at(0).toString() + QLatin1Char(':') + row.at(1).toString());
        return keys;
    });
}

QFuture<DbStatus> AppDatabase::clearPendingDeletion(const QString &entityType, const QString &cloudId)
{
    return customStatement(QStringLiteral("DELETE FROM pending_sync_deletions WHERE entity_type=? AND cloud_id=?"),
                           {entityType, cloudId});
}

QFuture<DbResult<qint64>> AppDatabase::createProfile(const QString &name, qint64 color, const QString &emoji)
{
    const ProfilesTable profiles = m_profiles;
    const PlaylistsTable playlists = m_playlists;
    // One transaction: a profile never exists without its Unsorted playlist.
    return transaction([=](SqlSession &s) {
        // The new row's id is needed for the playlist that follows, so the two inserts cannot
        // change places.
        const qint64 id = s.insert(profiles, ProfilesCompanion::insert(name, color, {.emoji = emoji}));
        s.insert(playlists, PlaylistsCompanion::insert(id, QStringLiteral("未分類"), schema_migration::kUnsortedColor,
                                                       {.sortOrder = 0, .isUncategorized = true}));
        return id;
    });
}

QFuture<DbStatus> AppDatabase::updateProfile(qint64 id, const QString &name, qint64 color, const QString &emoji)
{
    const ProfilesTable profiles = m_profiles;
    return run([=](SqlSession &s) {
        // Only these three columns are named; an id that matches no row changes nothing.
        s.update(profiles, ProfilesCompanion{.name = name, .color = color, .emoji = emoji}, profiles.id.eq(id));
    });
}

QFuture<DbStatus> AppDatabase::deleteProfile(qint64 id)
{
    const ProfilesTable profiles = m_profiles;
    const PlaylistsTable playlists = m_playlists;
    return transaction([=](SqlSession &s) {
        // The playlists go before the profile they refer to, and the transaction keeps a failure
        // in between from leaving a profile without them.
        s.remove(playlists, playlists.profileId.eq(id));
        s.remove(profiles, profiles.id.eq(id));
    });
}

QFuture<DbStatus> AppDatabase::deleteVideoWithDependents(qint64 id)
{
    return transaction([id](SqlSession &s) { deleteVideoWithDependentsIn(s, id); });
}

void AppDatabase::deleteVideoWithDependentsIn(SqlSession &s, qint64 id)
{
    const PlaylistVideosTable memberships;
    const VideoStatesTable states;
    const VideoNotesTable notes;
    const VideosTable videos;
    // Has a transaction of its own, so a caller that brings just a session also gets all or
    // nothing; through deleteVideoWithDependents it runs nested in the outer one.
    s.transaction([&](SqlSession &t) {
        t.remove(memberships, memberships.videoId.eq(id));
        t.remove(states, states.videoId.eq(id));
        t.remove(notes, notes.videoId.eq(id));
        t.execute(QStringLiteral("DELETE FROM recording_chunks WHERE video_id = ?"), {id});
        // Last, after the rows that refer to it by video_id.
        t.remove(videos, videos.id.eq(id));
    });
}

// ---- older data folder

void migrateLegacyWindowsDataDir(const QString &supportFolder)
{
    const QString appData = qEnvironmentVariable("APPDATA");
    if (appData.isEmpty())
        return;
    const QDir legacy(QDir(appData).filePath(QStringLiteral("com.example/lumora")));
    if (!legacy.exists())
        return;
    const QDir support(supportFolder);
    // Either database name shows that the support folder is already in use; the older folder is
    // then left alone and not merged in.
    if (QFileInfo::exists(support.filePath(kUnmarkedName)) || QFileInfo::exists(support.filePath(kOlderName)))
        return;
    if (!QDir().mkpath(supportFolder)) {
        palvoLog(kMigrateLogTag, QStringLiteral("legacy data dir: cannot create ") + supportFolder);
        return;
    }
    const QFileInfoList entries = legacy.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries) {
        const QString target = support.filePath(entry.fileName());
        // What the support folder already holds is kept, which also lets a run that stopped
        // halfway be continued.
        if (QFileInfo::exists(target))
            continue;
        // QFile::rename can fall back to copying a file's contents, and QDir::rename is the second
        // try, for a folder. A folder that neither can move is passed over.
        if (QFile::rename(entry.absoluteFilePath(), target) || QDir().rename(entry.absoluteFilePath(), target))
            continue;
        // The last resort for a file leaves the original in place. A failed copy ends the whole
        // move, and the remaining entries stay in the older folder.
        if (entry.isFile() && !QFile::copy(entry.absoluteFilePath(), target)) {
            palvoLog(kMigrateLogTag, QStringLiteral("legacy data dir: copy failed: ") + entry.fileName());
            return;
        }
    }
    // When this rename fails the data is still reachable: ensureOpen() tries it again and
    // otherwise opens the file under its older name.
    if (QFileInfo::exists(support.filePath(kOlderName)) && !QFileInfo::exists(support.filePath(kUnmarkedName)) &&
        !QFile::rename(support.filePath(kOlderName), support.filePath(kUnmarkedName)))
        palvoLog(kMigrateLogTag, QStringLiteral("legacy data dir: rename failed"));
}
