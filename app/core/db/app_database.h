#pragma once

// The database of one account: one SQLite file, one worker thread, every call a
// future. Usage (UI thread):
//
//   AppDatabase &db = scope.get(appDatabaseProvider);
//   db.insert(db.videos(), VideosCompanion::insert("Warm-up", "local", {.filePath = path}))
//       .then(this, [](const DbResult<qint64> &id) { if (!id.ok()) palvoLog("Library", id.error().message); });
//   auto favourites = db.watch(Select(db.videos()).where(db.videos().isFavorite.eq(true))
//                                  .orderBy({db.videos().title.asc()}));
//   connect(favourites.get(), &QueryWatchBase::changed, this, [w = favourites.get()] { show(w->value()); });
//   db.transaction([](SqlSession &s) { s.execute("DELETE FROM ..."); return s.insert(...); });
//   db.customStatement("UPDATE videos SET sync_state = ? WHERE id = ?", {"synced", id});
//   db.notifySyncTablesChanged(); // plain-SQL writes wake no watched query by themselves
//
// Typed writes (insert, update, remove, the operations below) wake the watched
// queries of their tables after they commit; plain SQL wakes nothing. A watched
// query emits once on subscription and then only when its result changed.
// Threads: AppDatabase and watches live on the UI thread; SQL runs on the worker;
// bodies given to run() and transaction() run on the worker with its SqlSession.

#include "query.h"

#include "core/errors.h"
#include "core/scope/scope.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFuture>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QPromise>
#include <QSet>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

class DbWorker;
class Preferences;
class StandardFolders;
class AppDatabase;

// How many rows a result hands its caller: the entries of a list, set or map,
// one for a present optional, none for a single value.
template<typename V>
qint64 handedRowCount(const V &value)
{
    if constexpr (requires { value.has_value(); })
        return value.has_value() ? 1 : 0;
    else if constexpr (requires { value.size(); } && !std::is_convertible_v<V, QString>
                       && !std::is_convertible_v<V, QByteArray>)
        return qint64(value.size());
    else
        return 0;
}

class QueryWatchBase : public QObject
{
    Q_OBJECT
public:
    ~QueryWatchBase() override;
    bool hasValue() const { return m_hasValue; }
    const std::optional<DbError> &lastError() const { return m_error; }
    // Runs the query again without a table change, for a runner whose own input
    // moved (the ids it reads); emits only if the result differs.
    void refresh();

Q_SIGNALS:
    void changed(); // a new value: read it with value()
    void failed(const DbError &error);

protected:
    QueryWatchBase(AppDatabase *db, quint64 id) : m_db(db), m_id(id) {}
    QPointer<AppDatabase> m_db;
    quint64 m_id;
    bool m_hasValue = false;
    std::optional<DbError> m_error;
};

template<typename T>
class QueryWatch;

template<typename T>
struct WatchState
{
    std::function<T(SqlSession &)> runner;
    std::atomic<quint64> requested{0};
    quint64 delivered = 0;
    QueryWatch<T> *owner = nullptr; // UI thread only
    // The last value sent to the owner; none after a failure. Worker only: a re-run
    // with the same result sends nothing, so the UI thread neither receives nor
    // compares it.
    std::optional<T> sent;
};

// The latest result of a watched query. Owned by the subscriber; deleting it
// ends the subscription.
template<typename T>
class QueryWatch : public QueryWatchBase
{
public:
    QueryWatch(AppDatabase *db, quint64 id, std::shared_ptr<WatchState<T>> state)
        : QueryWatchBase(db, id), m_state(std::move(state))
    {
        m_state->owner = this;
    }
    ~QueryWatch() override { m_state->owner = nullptr; }
    const T &value() const { return m_value; }

    void deliver(quint64 generation, const DbResult<T> &result)
    {
        if (generation <= m_state->delivered)
            return; // never an older result after a newer one
        m_state->delivered = generation;
        if (!result.ok()) {
            m_error = result.error();
            Q_EMIT failed(result.error());
            return;
        }
        // After a failure the same value is news again: it ends the failure.
        const bool recovered = m_error.has_value();
        m_error.reset();
        if (m_hasValue && !recovered && m_value == result.value())
            return;
        m_value = result.value();
        m_hasValue = true;
        Q_EMIT changed();
    }

private:
    std::shared_ptr<WatchState<T>> m_state;
    T m_value{};
};

class AppDatabase : public QObject
{
    Q_OBJECT
public:
    static constexpr int kSchemaVersion = 21;

    // Nothing is opened here: the file opens on the first statement, in the file
    // that PalvoAccountDb::fileNameFor names for PalvoAccountDb::currentUid then.
    AppDatabase(StandardFolders &folders, Preferences &preferences, QObject *parent = nullptr);
    // Closes without waiting: the jobs already queued still run on the worker,
    // which then closes the file; whenClosed() tells when.
    ~AppDatabase() override;

    // The instance appDatabaseProvider made last and that has not been closed.
    static AppDatabase *current();
    static void setCurrent(AppDatabase *db);

    int schemaVersion() const { return kSchemaVersion; }
    // Rows handed from the worker to callers so far (jobs and watched queries).
    qint64 rowsHanded() const { return m_rowsHanded->load(); }
    // The longest worker job since the start or the last reset, in microseconds.
    qint64 longestJobUs() const;
    void resetLongestJob();

    const ProfilesTable &profiles() const { return m_profiles; }
    const PlaylistsTable &playlists() const { return m_playlists; }
    const VideosTable &videos() const { return m_videos; }
    const PlaylistVideosTable &playlistVideos() const { return m_playlistVideos; }
    const VideoStatesTable &videoStates() const { return m_videoStates; }
    const BookmarksTable &bookmarks() const { return m_bookmarks; }
    const PracticeDaysTable &practiceDays() const { return m_practiceDays; }
    const AppSettingsTable &appSettings() const { return m_appSettings; }
    const VideoNotesTable &videoNotes() const { return m_videoNotes; }
    const ProfileSettingsTable &profileSettings() const { return m_profileSettings; }
    const SurveyResponsesTable &surveyResponses() const { return m_surveyResponses; }
    const SharesTable &shares() const { return m_shares; }

    // Runs `body(SqlSession &)` as one job on the worker; its return value (or
    // the failure that ended it) answers the future. Typed writes inside wake
    // their watched queries once the job succeeded.
    template<typename F>
    auto run(F body)
    {
        using R = decltype(body(std::declval<SqlSession &>()));
        using V = std::conditional_t<std::is_void_v<R>, std::monostate, R>;
        auto promise = std::make_shared<QPromise<DbResult<V>>>();
        QFuture<DbResult<V>> future = promise->future();
        promise->start();
        const bool posted = post([promise, body = std::move(body), handed = m_rowsHanded](SqlSession *s,
                                                                                          const DbError *error) mutable {
            const auto outcome = [&]() -> DbResult<V> {
                if (error)
                    return *error;
                try {
                    if constexpr (std::is_void_v<R>) {
                        body(*s);
                        return std::monostate{};
                    } else {
                        return body(*s);
                    }
                } catch (const SqlFailure &failure) {
                    s->dropChanges();
                    return failure.error;
                } catch (const std::exception &e) {
                    // A programming error in the body: answer it, keep the worker alive.
                    s->dropChanges();
                    return DbError{-1, errorText(e)};
                }
            };
            DbResult<V> result = outcome();
            if (result.ok())
                *handed += handedRowCount(result.value());
            finishOnUiThread(promise, std::move(result));
        });
        if (!posted) {
            promise->addResult(DbResult<V>(DbError::closed()));
            promise->finish();
        }
        return future;
    }

    // One worker job in one transaction: nothing else runs between its
    // statements; a failure rolls back and reaches the caller; commit wakes.
    template<typename F>
    auto transaction(F body)
    {
        return run([body = std::move(body)](SqlSession &s) mutable { return s.transaction(body); });
    }

    // Typed statements.
    template<typename Tb>
    QFuture<DbResult<QList<typename Tb::Row>>> get(const Select<Tb> &query)
    {
        return run([query](SqlSession &s) { return s.get(query); });
    }
    template<typename Tb>
    QFuture<DbResult<std::optional<typename Tb::Row>>> getSingle(const Select<Tb> &query)
    {
        return run([query](SqlSession &s) { return s.getSingle(query); });
    }
    QFuture<DbResult<QList<JoinedRow>>> get(const JoinedSelect &query);
    template<typename Tb>
    QFuture<DbResult<qint64>> insert(const Tb &table, const typename Tb::Companion &row,
                                     InsertMode mode = InsertMode::Insert)
    {
        return run([table, row, mode](SqlSession &s) { return s.insert(table, row, mode); });
    }
    template<typename Tb>
    QFuture<DbResult<qint64>> insertOnConflictUpdate(const Tb &table, const typename Tb::Companion &row)
    {
        return run([table, row](SqlSession &s) { return s.insertOnConflictUpdate(table, row); });
    }
    template<typename Tb>
    QFuture<DbResult<int>> update(const Tb &table, const typename Tb::Companion &row, const Expr &where)
    {
        return run([table, row, where](SqlSession &s) { return s.update(table, row, where); });
    }
    template<typename Tb>
    QFuture<DbResult<int>> remove(const Tb &table, const Expr &where)
    {
        return run([table, where](SqlSession &s) { return s.remove(table, where); });
    }

    // Plain SQL with "?" parameters only; these writes wake nothing.
    QFuture<DbResult<QList<QVariantMap>>> customSelect(const QString &sql, const QVariantList &args = {});
    QFuture<DbStatus> customStatement(const QString &sql, const QVariantList &args = {});
    QFuture<DbResult<qint64>> customInsert(const QString &sql, const QVariantList &args = {});

    // Watched queries: emit on subscription and after every commit touching a
    // table they read.
    template<typename Tb>
    std::unique_ptr<QueryWatch<QList<typename Tb::Row>>> watch(const Select<Tb> &query)
    {
        return makeWatch<QList<typename Tb::Row>>(query.tables(), [query](SqlSession &s) { return s.get(query); });
    }
    std::unique_ptr<QueryWatch<QList<JoinedRow>>> watch(const JoinedSelect &query);
    // A joined query that `run(SqlSession &)` turns into `T` on the worker (e.g.
    // with SqlSession::forEachRow), so the UI thread receives, and compares,
    // finished records only. Wakes with the tables the query reads.
    template<typename T, typename Run>
    std::unique_ptr<QueryWatch<T>> watch(const JoinedSelect &query, Run run)
    {
        return makeWatch<T>(query.tables(), std::function<T(SqlSession &)>(std::move(run)));
    }
    std::unique_ptr<QueryWatch<QList<QVariantMap>>> watchCustom(const QString &sql, const QVariantList &args,
                                                                const QSet<QString> &readsTables);

    // Shared operations.
    QFuture<DbResult<std::optional<QString>>> getSetting(const QString &key);
    QFuture<DbStatus> setSetting(const QString &key, const QString &value);
    void notifySyncTablesChanged();
    QFuture<DbResult<std::optional<qint64>>> getUncategorizedPlaylistId(std::optional<qint64> profileId = {});
    QFuture<DbResult<int>> dropUnusedSeedProfiles();
    QFuture<DbResult<QSet<QString>>> pendingDeletionKeys();
    QFuture<DbStatus> clearPendingDeletion(const QString &entityType, const QString &cloudId);
    QFuture<DbResult<qint64>> createProfile(const QString &name, qint64 color, const QString &emoji);
    QFuture<DbStatus> updateProfile(qint64 id, const QString &name, qint64 color, const QString &emoji);
    QFuture<DbStatus> deleteProfile(qint64 id);
    // For a remote delete: memberships first (their triggers still see the
    // video), then its state, notes, clips and the video, in one transaction.
    QFuture<DbStatus> deleteVideoWithDependents(qint64 id);
    // The same two inside a job that is already running (a merge's transaction).
    // `dropped`, when given, gets the local ids of the profiles it deleted.
    static int dropUnusedSeedProfilesIn(SqlSession &s, QList<qint64> *dropped = nullptr);
    // The profiles still as a new database made them: named "じぶん", without a
    // cloud id, with only Unsorted playlists and nothing filed in them.
    static QList<qint64> untouchedSeedProfilesIn(SqlSession &s);
    static void deleteVideoWithDependentsIn(SqlSession &s, qint64 id);

    // Jobs queued before it finish; every later statement fails. Idempotent:
    // each call answers with whenClosed().
    QFuture<void> close();
    bool isClosed() const { return m_closed; }
    // Finishes on the UI thread once the file is closed, after close() or the
    // destructor; a future taken before the destructor stays valid after it.
    QFuture<void> whenClosed() const { return m_closing->future(); }
    // The file this instance opened, or would open on its first statement now.
    QString filePath() const;

private:
    struct Backend;
    using Job = std::function<void(SqlSession *, const DbError *)>;

    // A future finishes on the UI thread, never on the worker: Qt reads a
    // continuation's context on the thread that finishes the future, and a
    // context deleted on the UI thread meanwhile would still be posted to.
    template<typename V>
    static void finishOnUiThread(const std::shared_ptr<QPromise<V>> &promise, V result)
    {
        auto finish = [promise, result = std::move(result)]() mutable {
            promise->addResult(std::move(result));
            promise->finish();
        };
        if (QCoreApplication *app = QCoreApplication::instance())
            QMetaObject::invokeMethod(app, std::move(finish), Qt::QueuedConnection);
        else
            finish();
    }

    bool post(Job job);
    void wake(const QVector<TableChange> &changes);

    template<typename T>
    std::unique_ptr<QueryWatch<T>> makeWatch(const QSet<QString> &tables, std::function<T(SqlSession &)> runner)
    {
        const quint64 id = ++m_lastWatchId;
        auto state = std::make_shared<WatchState<T>>();
        state->runner = std::move(runner);
        auto watch = std::make_unique<QueryWatch<T>>(this, id, state);
        std::function<void()> rerun = [this, weak = std::weak_ptr<WatchState<T>>(state)] {
            const std::shared_ptr<WatchState<T>> s = weak.lock();
            if (!s)
                return;
            const quint64 generation = ++s->requested;
            post([s, generation, handed = m_rowsHanded](SqlSession *session, const DbError *error) {
                // A newer re-run queued behind this one will see at least as much.
                if (generation < s->requested.load())
                    return;
                DbResult<T> result = error ? DbResult<T>(*error) : DbResult<T>();
                if (!error) {
                    try {
                        result = DbResult<T>(s->runner(*session));
                    } catch (const SqlFailure &failure) {
                        result = DbResult<T>(failure.error);
                    } catch (const std::exception &e) {
                        result = DbResult<T>(DbError{-1, errorText(e)});
                    }
                }
                if (!result.ok()) {
                    s->sent.reset();
                } else if (s->sent && *s->sent == result.value()) {
                    return;
                } else {
                    s->sent = result.value();
                    *handed += handedRowCount(result.value());
                }
                // Through the application object: this database may be gone by now.
                QMetaObject::invokeMethod(
                    QCoreApplication::instance(), [s, generation, result] {
                        if (s->owner)
                            s->owner->deliver(generation, result);
                    },
                    Qt::QueuedConnection);
            });
        };
        m_watches.insert(id, WatchEntry{tables, rerun});
        rerun();
        return watch;
    }
    friend class QueryWatchBase;
    void unwatch(quint64 id) { m_watches.remove(id); }
    void rerun(quint64 id);

    struct WatchEntry
    {
        QSet<QString> tables;
        std::function<void()> rerun;
    };

    StandardFolders &m_folders;
    Preferences &m_preferences;
    std::shared_ptr<Backend> m_backend;
    std::unique_ptr<DbWorker> m_worker;
    bool m_planned = false;
    bool m_closed = false;
    std::shared_ptr<QPromise<void>> m_closing = std::make_shared<QPromise<void>>();
    QString m_plannedPath;
    QHash<quint64, WatchEntry> m_watches;
    quint64 m_lastWatchId = 0;
    std::shared_ptr<std::atomic<qint64>> m_rowsHanded = std::make_shared<std::atomic<qint64>>(0);

    ProfilesTable m_profiles;
    PlaylistsTable m_playlists;
    VideosTable m_videos;
    PlaylistVideosTable m_playlistVideos;
    VideoStatesTable m_videoStates;
    BookmarksTable m_bookmarks;
    PracticeDaysTable m_practiceDays;
    AppSettingsTable m_appSettings;
    VideoNotesTable m_videoNotes;
    ProfileSettingsTable m_profileSettings;
    SurveyResponsesTable m_surveyResponses;
    SharesTable m_shares;
};

// Made over the platform's folders and preferences and recorded as
// AppDatabase::current; nothing opens until the first statement.
std::unique_ptr<AppDatabase> makeCurrentAppDatabase();

// The scope's database, closed when the scope ends (an account switch).
inline const Provider<AppDatabase> appDatabaseProvider{[](Scope &) { return makeCurrentAppDatabase(); }};

// Moves the entries of the older data folder (APPDATA/com.example/lumora) into
// the support folder once; logs failures, never fails.
void migrateLegacyWindowsDataDir(const QString &supportFolder);

Q_DECLARE_METATYPE(DbError)
