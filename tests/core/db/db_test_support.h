#pragma once

// Shared by the database tests: a real database file in a temporary folder,
// waiting on futures, reading a file directly, and files as older versions left them.

#include "core/db/account_db.h"
#include "core/db/app_database.h"
#include "core/platform/preferences.h"
#include "core/platform/standard_folders.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFuture>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

// Spins the event loop until the future is done; fails the test on a hang.
template<typename T>
T await(QFuture<T> future)
{
    QDeadlineTimer deadline(15000);
    while (!future.isFinished() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    if (!future.isFinished()) {
        QTest::qFail("future did not finish", __FILE__, __LINE__);
        return T();
    }
    if constexpr (!std::is_void_v<T>)
        return future.result();
}

#define DB_OK(result)                                                                                              \
    do {                                                                                                           \
        const auto &r_ = (result);                                                                                 \
        QVERIFY2(r_.ok(), qPrintable(r_.error().message));                                                         \
    } while (0)

// Direct access to a database file, outside the query layer.
class RawDb
{
public:
    // busyTimeoutMs > 0 waits while the database's worker writes instead of
    // failing at once with "database is locked".
    explicit RawDb(const QString &path, int busyTimeoutMs = 0)
    {
        sqlite3_open_v2(path.toUtf8().constData(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
        if (busyTimeoutMs > 0)
            sqlite3_busy_timeout(m_db, busyTimeoutMs);
    }
    ~RawDb() { sqlite3_close(m_db); }
    bool exec(const QString &sql)
    {
        char *error = nullptr;
        const int rc = sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, &error);
        if (rc != SQLITE_OK)
            qWarning("%s: %s", qPrintable(sql), error);
        sqlite3_free(error);
        return rc == SQLITE_OK;
    }
    // Every row joined by ";", columns by ","; NULL as "NULL".
    QString text(const QString &sql)
    {
        sqlite3_stmt *stmt = nullptr;
        if (sqlite3_prepare_v2(m_db, sql.toUtf8().constData(), -1, &stmt, nullptr) != SQLITE_OK)
            return QStringLiteral("ERROR: ") + QString::fromUtf8(sqlite3_errmsg(m_db));
        QStringList rows;
        int rc;
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
            QStringList cols;
            for (int i = 0; i < sqlite3_column_count(stmt); ++i)
                cols.append(sqlite3_column_type(stmt, i) == SQLITE_NULL
                                ? QStringLiteral("NULL")
                                : QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, i))));
            rows.append(cols.join(QLatin1Char(',')));
        }
        sqlite3_finalize(stmt);
        if (rc != SQLITE_DONE)
            return QStringLiteral("ERROR: ") + QString::fromUtf8(sqlite3_errmsg(m_db));
        return rows.join(QLatin1Char(';'));
    }

private:
    sqlite3 *m_db = nullptr;
};

// A temporary support folder, in-memory preferences and an AppDatabase over them.
struct DbFixture
{
    QTemporaryDir dir;
    FixedStandardFolders folders;
    MemoryPreferences preferences;
    std::unique_ptr<AppDatabase> db;

    // Under `root` when given (a small disk of the test's own), else a temporary folder.
    explicit DbFixture(const QString &root = {}) : folders(root.isEmpty() ? dir.path() : root)
    {
        PalvoAccountDb::currentUid.reset();
        QDir().mkpath(folders.applicationSupport());
        QDir().mkpath(folders.temporary());
        db = std::make_unique<AppDatabase>(folders, preferences);
    }
    // The folder goes only after the worker closed the file.
    ~DbFixture()
    {
        if (!db)
            return;
        const QFuture<void> closed = db->whenClosed();
        db.reset();
        await(closed);
    }
    QString path(const QString &name = QStringLiteral("palvo.sqlite")) const
    {
        return QDir(folders.applicationSupport()).filePath(name);
    }
    void reopen()
    {
        if (db)
            await(db->close());
        db = std::make_unique<AppDatabase>(folders, preferences);
    }
    // Opens the file (runs the migrations) and answers whether that worked.
    bool open() { return await(db->customSelect(QStringLiteral("SELECT 1"))).ok(); }
};

// Builds a file as the program at `version` left it: the declared tables and
// columns that existed then, the bookkeeping tables of that time, the version.
// `omit` names tables ("recording_chunks") or columns ("videos.local_quality")
// to leave out.
void buildOldFile(const QString &path, int version, const QStringList &omit = {});
