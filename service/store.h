#pragma once

#include "store_files.h"

#include <sqlite3.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace palvo::service {

// Seconds since the epoch; tests move it forward through the test-control endpoint.
class Clock {
public:
    int64_t now() const;
    int64_t nowMs() const;
    // A monotonic count of milliseconds for time-outs, moved forward with the clock.
    int64_t steadyMs() const;
    void advance(int64_t seconds) { m_offset += seconds; }

private:
    std::atomic<int64_t> m_offset{0};
};

std::string isoTime(int64_t ms);     // 2024-05-01T09:30:00.123Z
std::string httpDate(int64_t secs);  // Wed, 01 May 2024 09:30:00 GMT

// One prepared statement; text is bound by copy, so temporaries are fine.
class Stmt {
public:
    Stmt(sqlite3 *db, std::string_view sql);
    ~Stmt();
    Stmt(const Stmt &) = delete;
    Stmt &operator=(const Stmt &) = delete;

    Stmt &bind(int index, std::string_view text);
    Stmt &bind(int index, const char *text) { return bind(index, std::string_view(text)); }
    Stmt &bind(int index, const std::string &text) { return bind(index, std::string_view(text)); }
    Stmt &bind(int index, int64_t value);
    Stmt &bind(int index, int value) { return bind(index, static_cast<int64_t>(value)); }
    Stmt &bind(int index, const std::optional<std::string> &text);
    Stmt &bindNull(int index);

    bool step(); // true while a row is there
    void run();  // step to the end
    std::string text(int col) const;
    std::optional<std::string> optText(int col) const;
    int64_t integer(int col) const;
    bool isNull(int col) const;

private:
    sqlite3 *m_db;
    sqlite3_stmt *m_stmt = nullptr;
};

// The service's SQLite file in WAL mode: one connection, serialised by a mutex, because
// cpp-httplib answers on a pool of threads. Work happens through a Tx, which holds the lock.
// The folder is the owner's alone (0700, its files 0600) and is never left through a link.
class Store {
public:
    explicit Store(const std::filesystem::path &dir);
    ~Store();
    Store(const Store &) = delete;
    Store &operator=(const Store &) = delete;

    const std::filesystem::path &dir() const { return m_dir; }
    const StoreFiles &files() const { return *m_files; }
    StoreFiles &files() { return *m_files; }

    class Tx {
    public:
        Tx(Store &store, bool write);
        ~Tx();
        Tx(const Tx &) = delete;
        Tx &operator=(const Tx &) = delete;
        Stmt prepare(std::string_view sql) { return Stmt(m_store.m_db, sql); }
        void exec(const char *sql);
        int64_t changes() const { return sqlite3_changes64(m_store.m_db); }
        void commit();

    private:
        Store &m_store;
        std::unique_lock<std::mutex> m_lock;
        bool m_open = false;
    };

    Tx write() { return Tx(*this, true); } // BEGIN IMMEDIATE; rolled back unless committed
    Tx read() { return Tx(*this, false); }

private:
    void migrate();

    std::filesystem::path m_dir;
    std::unique_ptr<StoreFiles> m_files;
    sqlite3 *m_db = nullptr;
    std::mutex m_mutex;
};

} // namespace palvo::service
