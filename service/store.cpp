#include "store.h"

#include <chrono>
#include <ctime>
#include <stdexcept>

namespace palvo::service {

int64_t Clock::nowMs() const
{
    using namespace std::chrono;
    // The offset is kept in seconds, so advancing by 60 adds 60000 here.
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count()
        + m_offset.load() * 1000;
}

int64_t Clock::now() const { return nowMs() / 1000; }

int64_t Clock::steadyMs() const
{
    using namespace std::chrono;
    // The steady clock's starting point is arbitrary, so only differences between two results mean
    // anything. Changes to the system time do not disturb them.
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count() + m_offset.load() * 1000;
}

std::string isoTime(int64_t ms)
{
    // Whole seconds go through gmtime_r() and the remainder is printed apart: 1714555800123 gives
    // 2024-05-01T09:30:00 and then .123Z.
    const std::time_t secs = static_cast<std::time_t>(ms / 1000);
    std::tm tm{};
    gmtime_r(&secs, &tm);
    char buf[40];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
    char out[48];
    std::snprintf(out, sizeof out, "%s.%03dZ", buf, static_cast<int>(ms % 1000));
    return out;
}

std::string httpDate(int64_t secs)
{
    const std::time_t t = static_cast<std::time_t>(secs);
    std::tm tm{};
    gmtime_r(&t, &tm);
    // The names are spelled out because strftime() would take them from the locale, while HTTP
    // dates are in English. The order matches tm_wday, where 0 is Sunday, and tm_mon, where 0 is
    // January.
    static const char *days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char *months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char out[40];
    std::snprintf(out, sizeof out, "%s, %02d %s %04d %02d:%02d:%02d GMT", days[tm.tm_wday], tm.tm_mday,
                  months[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return out;
}

static void check(sqlite3 *db, int rc, std::string_view what)
{
    // ROW and DONE are the normal results of a step, so they pass along with OK. The message
    // belongs to the connection's latest call, so it has to be read before another call is made.
    if (rc != SQLITE_OK && rc != SQLITE_ROW && rc != SQLITE_DONE)
        throw std::runtime_error(std::string(what) + ": " + sqlite3_errmsg(db));
}

Stmt::Stmt(sqlite3 *db, std::string_view sql) : m_db(db)
{
    // Passing the length means the view needs no terminating NUL. On an error SQLite leaves m_stmt
    // null, so nothing is left to finalize when this throws. The SQL itself serves as the label in
    // the message.
    check(db, sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &m_stmt, nullptr), sql);
}

Stmt::~Stmt() { sqlite3_finalize(m_stmt); }

Stmt &Stmt::bind(int i, std::string_view text)
{
    // Parameters count from 1, while the column getters count from 0. A view whose data pointer is
    // null binds NULL rather than an empty string.
    check(m_db, sqlite3_bind_text(m_stmt, i, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT),
          "bind");
    return *this;
}

Stmt &Stmt::bind(int i, int64_t value)
{
    check(m_db, sqlite3_bind_int64(m_stmt, i, value), "bind");
    return *this;
}

Stmt &Stmt::bind(int i, const std::optional<std::string> &text)
{
    // A missing value becomes NULL, whereas a present but empty string stays an empty string.
    return text ? bind(i, std::string_view(*text)) : bindNull(i);
}

Stmt &Stmt::bindNull(int i)
{
    check(m_db, sqlite3_bind_null(m_stmt, i), "bind");
    return *this;
}

bool Stmt::step()
{
    // False means the statement has finished; an error throws, so it cannot be mistaken for an
    // empty result.
    const int rc = sqlite3_step(m_stmt);
    check(m_db, rc, "step");
    return rc == SQLITE_ROW;
}

void Stmt::run()
{
    // Nothing executes until the first step, so a write needs this call even though it yields no
    // rows. Rows that do come back are dropped.
    while (step()) {
    }
}

std::string Stmt::text(int col) const
{
    // sqlite3_column_text() has to come before sqlite3_column_bytes(), so that the length is that
    // of the converted text. Using the length also keeps embedded NUL characters. NULL reads as an
    // empty string; optText() keeps the two apart.
    const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, col));
    return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(m_stmt, col))) : std::string();
}

std::optional<std::string> Stmt::optText(int col) const
{
    if (isNull(col))
        return std::nullopt;
    return text(col);
}

int64_t Stmt::integer(int col) const { return sqlite3_column_int64(m_stmt, col); }

bool Stmt::isNull(int col) const { return sqlite3_column_type(m_stmt, col) == SQLITE_NULL; }

// The lock is taken before any SQL runs. The mutex is not recursive, so a thread that already
// holds a Tx must not open another on the same store. A read Tx starts no transaction: it holds
// the lock, and its statements run on their own.
Store::Tx::Tx(Store &store, bool write) : m_store(store), m_lock(store.m_mutex)
{
    if (write) {
        exec("BEGIN IMMEDIATE");
        // Set only once BEGIN has succeeded, so the destructor rolls back just what was really
        // opened.
        m_open = true;
    }
}

Store::Tx::~Tx()
{
    // Calls SQLite directly because exec() can throw, which a destructor must not do. The lock is
    // a member, so it is released after this body and the rollback still runs under it.
    if (m_open)
        sqlite3_exec(m_store.m_db, "ROLLBACK", nullptr, nullptr, nullptr);
}

void Store::Tx::exec(const char *sql)
{
    char *err = nullptr;
    if (sqlite3_exec(m_store.m_db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
        // The text is copied before SQLite's buffer is freed.
        std::string msg = err ? err : "unknown";
        sqlite3_free(err);
        throw std::runtime_error(msg);
    }
}

void Store::Tx::commit()
{
    if (m_open) {
        exec("COMMIT");
        // Reached only if COMMIT worked. When it throws, m_open stays true and the destructor
        // rolls back.
        m_open = false;
    }
}

// Each entry moves the schema one version on; never edit a released entry.
static const char *const kMigrations[] = {
    R"sql(
CREATE TABLE users(
  uid TEXT PRIMARY KEY, email TEXT UNIQUE, password_hash TEXT, provider TEXT NOT NULL,
  email_verified INTEGER NOT NULL DEFAULT 0, created_at INTEGER NOT NULL,
  version INTEGER NOT NULL DEFAULT 0, last_modified INTEGER NOT NULL);
CREATE TABLE devices(
  device_uid TEXT PRIMARY KEY, user_uid TEXT NOT NULL, platform TEXT, device_name TEXT,
  stable_id TEXT, last_active_at TEXT, revoked INTEGER NOT NULL DEFAULT 0);
CREATE INDEX devices_user ON devices(user_uid);
CREATE TABLE tokens(
  hash TEXT PRIMARY KEY, user_uid TEXT NOT NULL, device_uid TEXT NOT NULL, expires_at INTEGER NOT NULL);
CREATE INDEX tokens_device ON tokens(device_uid);
CREATE TABLE pairings(
  code_hash TEXT PRIMARY KEY, user_uid TEXT NOT NULL, expires_at INTEGER NOT NULL,
  used INTEGER NOT NULL DEFAULT 0);
CREATE TABLE email_links(
  hash TEXT PRIMARY KEY, user_uid TEXT NOT NULL, kind TEXT NOT NULL, expires_at INTEGER NOT NULL,
  used INTEGER NOT NULL DEFAULT 0);
CREATE TABLE outbox(
  id INTEGER PRIMARY KEY, email TEXT NOT NULL, kind TEXT NOT NULL, link TEXT NOT NULL,
  created_at INTEGER NOT NULL);
CREATE TABLE oauth_nonces(
  hash TEXT PRIMARY KEY, provider TEXT NOT NULL, platform TEXT, anonymous_uid TEXT, device_uid TEXT,
  expires_at INTEGER NOT NULL, used INTEGER NOT NULL DEFAULT 0);
CREATE TABLE oauth_identities(
  provider TEXT NOT NULL, subject TEXT NOT NULL, user_uid TEXT NOT NULL, PRIMARY KEY(provider, subject));
CREATE TABLE records(
  user_uid TEXT NOT NULL, type TEXT NOT NULL, id TEXT NOT NULL, updated_at TEXT NOT NULL,
  parent TEXT, parent2 TEXT, data TEXT NOT NULL, meta TEXT,
  PRIMARY KEY(user_uid, type, id));
CREATE INDEX records_parent ON records(user_uid, parent);
CREATE INDEX records_parent2 ON records(user_uid, parent2);
CREATE TABLE tombstones(
  user_uid TEXT NOT NULL, type TEXT NOT NULL, id TEXT NOT NULL, updated_at TEXT NOT NULL, data TEXT,
  PRIMARY KEY(user_uid, type, id));
CREATE TABLE video_files(
  user_uid TEXT NOT NULL, video_id TEXT NOT NULL, size_bytes INTEGER NOT NULL, ext TEXT NOT NULL,
  received INTEGER NOT NULL DEFAULT 0, complete INTEGER NOT NULL DEFAULT 0,
  thumb INTEGER NOT NULL DEFAULT 0, PRIMARY KEY(user_uid, video_id));
CREATE TABLE recording_uploads(
  user_uid TEXT NOT NULL, clip_id TEXT NOT NULL, video_id TEXT NOT NULL, video_start_ms INTEGER,
  duration_ms INTEGER, kind TEXT, size_bytes INTEGER NOT NULL, received INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY(user_uid, clip_id));
CREATE TABLE shares(
  token TEXT PRIMARY KEY, pass_hash TEXT, revoked INTEGER NOT NULL DEFAULT 0, created_at INTEGER NOT NULL);
)sql",
    R"sql(
ALTER TABLE outbox ADD COLUMN link_hash TEXT;
CREATE INDEX outbox_link ON outbox(link_hash);
CREATE TABLE carry_tickets(
  hash TEXT PRIMARY KEY, user_uid TEXT NOT NULL, device_uid TEXT NOT NULL, expires_at INTEGER NOT NULL,
  used INTEGER NOT NULL DEFAULT 0);
ALTER TABLE oauth_nonces ADD COLUMN ticket_hash TEXT;
CREATE INDEX tokens_expiry ON tokens(expires_at);
)sql",
};

Store::Store(const std::filesystem::path &dir) : m_dir(dir)
{
    // The folder has to exist before StoreFiles opens it as its root.
    std::filesystem::create_directories(dir);
    m_files = std::make_unique<StoreFiles>(dir);
    m_files->tighten(); // also what an older version or another umask left behind
    const auto file = (dir / "service.sqlite").string();
    if (sqlite3_open_v2(file.c_str(), &m_db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX | SQLITE_OPEN_NOFOLLOW,
                        nullptr)
        != SQLITE_OK)
        throw std::runtime_error("cannot open " + file + ": " + sqlite3_errmsg(m_db));
    // Waits up to 5 seconds for a lock held by another connection before reporting the database as
    // busy.
    sqlite3_busy_timeout(m_db, 5000);
    // These run before migrate() because SQLite does not switch the journal mode, or act on
    // foreign_keys, inside a transaction.
    sqlite3_exec(m_db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=ON;",
                 nullptr, nullptr, nullptr);
    migrate();
}

// sqlite3_close() refuses while statements are still open, so a Stmt or Tx must not outlive the
// store.
Store::~Store() { sqlite3_close(m_db); }

void Store::migrate()
{
    // Taking the write lock before reading the version makes a second process that starts at the
    // same moment wait, and then see the finished schema.
    auto tx = write();
    auto v = tx.prepare("PRAGMA user_version");
    v.step();
    const int64_t current = v.integer(0);
    const int64_t target = static_cast<int64_t>(std::size(kMigrations));
    // user_version counts the entries already applied. A new file has 0 and runs both, a file at 1
    // runs only the second, and a file at 2 or above runs none.
    for (int64_t i = current; i < target; ++i)
        tx.exec(kMigrations[i]);
    if (current < target)
        tx.exec(("PRAGMA user_version=" + std::to_string(target)).c_str());
    tx.commit();
}

} // namespace palvo::service
