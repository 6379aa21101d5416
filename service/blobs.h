#pragma once

#include "http_server.h"
#include "store.h"

#include <filesystem>
#include <string>

namespace palvo::service {

class SyncStore;

// Where the files of one account live; ids are checked with isSafeId() before they get here.
struct BlobPaths {
    static std::filesystem::path userDir(const Store &store, const std::string &userUid)
    {
        return store.dir() / "blobs" / userUid;
    }
    static std::filesystem::path video(const Store &store, const std::string &userUid, const std::string &id)
    {
        return userDir(store, userUid) / ("v_" + id + ".bin");
    }
    static std::filesystem::path thumb(const Store &store, const std::string &userUid, const std::string &id)
    {
        return userDir(store, userUid) / ("t_" + id + ".jpg");
    }
    static std::filesystem::path recording(const Store &store, const std::string &userUid, const std::string &clip)
    {
        return userDir(store, userUid) / ("r_" + clip + ".bin");
    }
};

// One parsed "range" header against a file of a known length.
struct ByteRange {
    enum class Kind { Whole, Partial, Unsatisfiable } kind = Kind::Whole;
    uint64_t first = 0;
    uint64_t last = 0; // inclusive
};
// Only a single "bytes=" range is honoured; anything else is answered with the whole file.
ByteRange parseRange(const std::string &header, uint64_t length);

// Answers a file from disk through a content provider, with our own 200/206/416 rules.
void serveFile(const httplib::Request &req, httplib::Response &res, const std::filesystem::path &file,
               const std::string &contentType);

// Signed upload and download addresses, the streaming PUT, range GETs, thumbnails and recordings.
class Blobs {
public:
    Blobs(Store &store, Clock &clock, SyncStore &sync, std::string signingKey, int64_t urlTtl);
    void registerRoutes(HttpServer &http);

    // Makes a thumbnail with ffmpeg when one is on PATH; false when none could be made.
    bool makeThumbnail(const std::string &userUid, const std::string &videoId);

private:
    std::string sign(const std::string &method, const std::string &path, int64_t expires, int64_t size) const;
    std::string signedUrl(const std::string &base, const std::string &method, const std::string &path,
                          int64_t size, const std::string &extraQuery = {}) const;
    bool checkSignature(const httplib::Request &req, const std::string &method, int64_t size) const;
    void receive(const httplib::Request &req, httplib::Response &res, const httplib::ContentReader &reader);
    void sendFile(const httplib::Request &req, httplib::Response &res);

    Store &m_store;
    Clock &m_clock;
    SyncStore &m_sync;
    std::string m_key;
    int64_t m_urlTtl;
};

} // namespace palvo::service
