#pragma once

#include "http_server.h"
#include "store.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace palvo::service {

// The synchronised records of every account: merge of change messages, tombstones, the
// snapshot and its version. Records are keyed by (account, type, cloud id), so one account
// never reaches another's. Every call takes the store's lock through its Tx.
class SyncStore {
public:
    SyncStore(Store &store, Clock &clock) : m_store(store), m_clock(clock) {}

    void registerRoutes(HttpServer &http);

    struct Record {
        Json data;
        Json meta;
        std::string updatedAt;
    };
    std::optional<Record> get(Store::Tx &tx, const std::string &uid, const std::string &type, const std::string &id);
    void put(Store::Tx &tx, const std::string &uid, const std::string &type, const std::string &id,
             const Record &record, const std::string &parent = {}, const std::string &parent2 = {});

    // Video rows as the upload side sees them; status, sizes and thumbKey follow the file state.
    std::optional<std::string> videoWithoutFile(Store::Tx &tx, const std::string &uid, const std::string &contentHash);
    void refreshVideo(Store::Tx &tx, const std::string &uid, const std::string &videoId);

    // version + 1 and Last-Modified = max(now, previous + 1 s).
    void bump(Store::Tx &tx, const std::string &uid);

    // Applies one request's changes; true when stored data changed. Files of removed records are
    // added to `gone`, to be deleted once the transaction has committed.
    bool applyChanges(Store::Tx &tx, const Caller &caller, const Json &changes,
                      std::vector<std::string> &gone);
    bool deleteProfile(Store::Tx &tx, const std::string &uid, const std::string &id, const std::string &stamp);
    std::string snapshot(const std::string &uid, int64_t *version = nullptr, std::string *lastModified = nullptr);
    void eraseUser(Store::Tx &tx, const std::string &uid);

    static std::string videoStatus(const Json &video, bool hasFile);

private:
    bool applyOne(Store::Tx &tx, const Caller &caller, const Json &change, std::vector<std::string> &gone);
    bool upsert(Store::Tx &tx, const Caller &caller, const std::string &type, const std::string &id,
                const std::string &stamp, const Json &payload);
    bool upsertVideo(Store::Tx &tx, const Caller &caller, const std::string &kind, const std::string &id,
                     const std::string &stamp, const Json &payload);
    bool mergeState(Store::Tx &tx, const Caller &caller, const std::string &id, const std::string &stamp,
                    const Json &payload);
    bool mergePracticeDay(Store::Tx &tx, const Caller &caller, const std::string &id, const std::string &stamp,
                          const Json &payload);
    bool remove(Store::Tx &tx, const std::string &uid, const std::string &type, const std::string &id,
                const std::string &stamp, const Json &tombData, std::vector<std::string> &gone);
    void cascade(Store::Tx &tx, const std::string &uid, const std::string &type, const std::string &id,
                 const std::string &stamp, std::vector<std::string> &gone);
    std::optional<std::string> tombstone(Store::Tx &tx, const std::string &uid, const std::string &type,
                                         const std::string &id);
    void putTombstone(Store::Tx &tx, const std::string &uid, const std::string &type, const std::string &id,
                      const std::string &stamp, const Json &data);

    Store &m_store;
    Clock &m_clock;
};

} // namespace palvo::service
