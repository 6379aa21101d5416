#pragma once

#include "http_server.h"
#include "store.h"

#include <filesystem>
#include <string>

namespace palvo::service {

class SyncStore;

// Where the files of one account live, relative to the store; ids are checked with isSafeId()
// before they get here.
struct BlobPaths {
    static std::string userDir(const std::string &userUid) { return "blobs/" + userUid; }
    static std::string video(const std::string &userUid, const std::string &id)
    {
        return userDir(userUid) + "/v_" + id + ".bin";
    }
    static std::string thumb(const std::string &userUid, const std::string &id)
    {
        return userDir(userUid) + "/t_" + id + ".jpg";
    }
    static std::string recording(const std::string &userUid, const std::string &clip)
    {
        return userDir(userUid) + "/r_" + clip + ".bin";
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

// Answers an open file through a content provider, with our own 200/206/416 rules; takes the
// descriptor over (closed when the answer is sent). A descriptor of -1 answers 404.
void serveFile(const httplib::Request &req, httplib::Response &res, int fd, const std::string &contentType);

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
    // 409 when the address belongs to an upload that is complete already: it is used up.
    int uploadState(const std::string &kind, const std::string &uid, const std::string &id, uint64_t size);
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
