/*
 * Moves video, recording and thumbnail files in and out of the store through addresses that carry
 * an expiry time and an HMAC. A client with a bearer token asks for a signed address, sends the
 * bytes there with PUT, then calls the matching complete route, which checks the received size
 * against the announced one and publishes the result through SyncStore. The database rows carry
 * the progress between these requests, so the order sign, PUT, complete is required. Downloads go
 * the same way, with a signed GET address answered by range-aware streaming.
 */
#include "blobs.h"

#include "secrets.h"
#include "sync_store.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <cstdlib>
#include <regex>

extern char **environ;

namespace palvo::service {

namespace {

// Takes plain decimal digits only, so a sign, a space or an empty string is refused. The limit of
// 19 digits keeps stoull from throwing: the largest such number, 9999999999999999999, still fits
// in 64 unsigned bits.
bool parseNumber(const std::string &s, uint64_t &out)
{
    if (s.empty() || s.size() > 19 || s.find_first_not_of("0123456789") != std::string::npos)
        return false;
    out = std::stoull(s);
    return true;
}

// Looks for an executable the way a shell does, in PATH order, but skips empty entries, which a
// shell would take for the current directory. Returns an empty string when nothing is found.
std::string findOnPath(const std::string &program)
{
    const char *path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= dirs.size()) {
        const auto end = dirs.find(':', start);
        const std::string dir = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!dir.empty()) {
            const std::string candidate = dir + "/" + program;
            if (::access(candidate.c_str(), X_OK) == 0)
                return candidate;
        }
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return {};
}

} // namespace

// Turns a Range header into inclusive byte positions. With a length of 1000, "bytes=200-299" gives
// 200 to 299, "bytes=900-5000" is cut to 900 to 999, "bytes=-300" gives 700 to 999, and
// "bytes=1000-" is unsatisfiable. A missing or malformed header, or one with several ranges, gives
// a default ByteRange.
ByteRange parseRange(const std::string &header, uint64_t length)
{
    static const std::regex re(R"(bytes=([0-9]*)-([0-9]*))");
    std::smatch m;
    if (header.empty() || !std::regex_match(header, m, re))
        return {};
    const std::string a = m[1], b = m[2];
    uint64_t first = 0, last = 0;
    if (a.empty()) {
        // "-n": the last n bytes
        if (!parseNumber(b, last))
            return {};
        if (last == 0 || length == 0)
            return {ByteRange::Kind::Unsatisfiable};
        // Asking for more than there is starts at 0: the last 500 bytes of a 100-byte file are 0
        // to 99.
        return {ByteRange::Kind::Partial, length > last ? length - last : 0, length - 1};
    }
    if (!parseNumber(a, first))
        return {};
    // This also catches every range on an empty file, so length - 1 below cannot wrap around.
    if (first >= length)
        return {ByteRange::Kind::Unsatisfiable};
    if (b.empty())
        return {ByteRange::Kind::Partial, first, length - 1};
    if (!parseNumber(b, last) || last < first)
        return {};
    return {ByteRange::Kind::Partial, first, std::min(last, length - 1)};
}

// Takes ownership of fd: each early return closes it, and otherwise the release callback at the
// end does. A negative fd is allowed and answers 404, so callers can pass on a failed open
// unchecked.
void serveFile(const httplib::Request &req, httplib::Response &res, int fd, const std::string &contentType)
{
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (fd >= 0)
            ::close(fd);
        res.status = 404;
        res.set_content(Json{{"error", "No such file."}}.dump(), "application/json");
        return;
    }
    const uint64_t length = static_cast<uint64_t>(st.st_size);
    const ByteRange range = parseRange(req.get_header_value("Range"), length);
    res.set_header("Accept-Ranges", "bytes");
    if (range.kind == ByteRange::Kind::Unsatisfiable) {
        ::close(fd);
        res.status = 416;
        res.set_header("Content-Range", "bytes */" + std::to_string(length));
        return;
    }
    uint64_t start = 0, count = length;
    if (range.kind == ByteRange::Kind::Partial) {
        start = range.first;
        // Both ends are inclusive, hence the 1: bytes 200 to 299 are 100 bytes.
        count = range.last - range.first + 1;
        res.status = 206;
        res.set_header("Content-Range", "bytes " + std::to_string(range.first) + "-" + std::to_string(range.last)
                                            + "/" + std::to_string(length));
    } else {
        res.status = 200;
    }
    // Only an empty file gets here, since a partial range holds at least one byte. There is
    // nothing to stream, so the descriptor is closed now.
    if (count == 0) {
        ::close(fd);
        res.set_content("", contentType);
        return;
    }
    // httplib calls these functions after serveFile has returned, so fd and start are captured by
    // value.
    res.set_content_provider(
        count, contentType,
        [fd, start](std::size_t offset, std::size_t len, httplib::DataSink &sink) {
            // One buffer per worker thread: no allocation per piece.
            static constexpr std::size_t kChunk = 1 << 20;
            thread_local std::unique_ptr<char[]> buf(new char[kChunk]);
            // pread takes the position explicitly, so the pieces do not depend on the descriptor's
            // own offset. At most 1 MiB is sent per call, and httplib asks again for the rest.
            const ssize_t n = ::pread(fd, buf.get(), std::min(len, kChunk), static_cast<off_t>(start + offset));
            // Zero means that the file ended before the promised count was reached; the transfer
            // is broken off, as it is on a read error.
            if (n <= 0)
                return false;
            return sink.write(buf.get(), static_cast<std::size_t>(n));
        },
        [fd](bool) { ::close(fd); });
}

Blobs::Blobs(Store &store, Clock &clock, SyncStore &sync, std::string signingKey, int64_t urlTtl)
    : m_store(store), m_clock(clock), m_sync(sync), m_key(std::move(signingKey)), m_urlTtl(urlTtl)
{
}

// The signed message binds method, path, expiry and size together, so an address made for GET
// fails for PUT, and changing the size or the expiry breaks the signature. Addresses without a
// size are signed with -1.
std::string Blobs::sign(const std::string &method, const std::string &path, int64_t expires, int64_t size) const
{
    return hmacHex(m_key, method + "\n" + path + "\n" + std::to_string(expires) + "\n" + std::to_string(size));
}

// Builds the address that checkSignature accepts later. At time 1000 with a lifetime of 600
// seconds, a 5000-byte upload gets "?exp=1600&size=5000&sig=...". A negative size is signed but
// left out of the query. The extra query is not part of the signed message, so nothing that must
// be protected from change belongs there.
std::string Blobs::signedUrl(const std::string &base, const std::string &method, const std::string &path,
                             int64_t size, const std::string &extraQuery) const
{
    const int64_t expires = m_clock.now() + m_urlTtl;
    std::string url = base + path + "?exp=" + std::to_string(expires);
    if (size >= 0)
        url += "&size=" + std::to_string(size);
    return url + extraQuery + "&sig=" + sign(method, path, expires, size);
}

// The caller supplies the size, because a GET address has none in its query and must be checked
// with -1.
bool Blobs::checkSignature(const httplib::Request &req, const std::string &method, int64_t size) const
{
    uint64_t expires = 0;
    // An address with exp=1600 works at 1599 and is refused at 1600. A number too large for
    // int64_t becomes negative in the cast and so counts as expired.
    if (!parseNumber(req.get_param_value("exp"), expires) || static_cast<int64_t>(expires) <= m_clock.now())
        return false;
    // Must stay the same, field by field, as the message in sign, or no address verifies any more.
    const std::string message = method + "\n" + req.path + "\n" + std::to_string(expires) + "\n" + std::to_string(size);
    return hmacVerify(m_key, message, req.get_param_value("sig"));
}

// Tells as an HTTP status whether a PUT may go ahead: 200 when it is awaited, 404 when there is no
// such upload or the size differs, 409 when it is already complete. Signing a video again with
// another size changes its row, so the earlier address then gets 404 here even before it expires.
int Blobs::uploadState(const std::string &kind, const std::string &uid, const std::string &id, uint64_t size)
{
    auto tx = m_store.read();
    if (kind == "v") {
        auto q = tx.prepare("SELECT size_bytes, complete FROM video_files WHERE user_uid = ? AND video_id = ?");
        q.bind(1, uid).bind(2, id);
        if (!q.step() || static_cast<uint64_t>(q.integer(0)) != size)
            return 404;
        return q.integer(1) != 0 ? 409 : 200;
    }
    auto q = tx.prepare("SELECT size_bytes FROM recording_uploads WHERE user_uid = ? AND clip_id = ?");
    q.bind(1, uid).bind(2, id);
    if (q.step())
        return static_cast<uint64_t>(q.integer(0)) == size ? 200 : 404;
    // A completed recording has left the uploads table for the records.
    auto done = tx.prepare("SELECT 1 FROM records WHERE user_uid = ? AND type = 'recording' AND id = ?");
    done.bind(1, uid).bind(2, id);
    return done.step() ? 409 : 404;
}

// Checks the address, the length and the state of the upload, writes the body to a part file, and
// renames that to the final name only once all bytes are there. An aborted or wrong body therefore
// never replaces a file that is already in place.
void Blobs::receive(const httplib::Request &req, httplib::Response &res, const httplib::ContentReader &reader)
{
    auto fail = [&res](int status, const std::string &message) {
        res.status = status;
        res.set_header("Connection", "close"); // the unread body must not be taken for a request
        res.set_content(Json{{"error", message}}.dump(), "application/json");
    };
    const std::string kind = req.matches[1], uid = req.matches[2], id = req.matches[3];
    uint64_t size = 0;
    if (!isSafeId(uid) || !isSafeId(id) || !parseNumber(req.get_param_value("size"), size)
        || !checkSignature(req, "PUT", static_cast<int64_t>(size)))
        return fail(403, "This upload address is not valid or has expired.");
    uint64_t length = 0;
    // A body sent without Content-Length, such as a chunked one, fails here as well, since an
    // empty string is not a number.
    if (!parseNumber(req.get_header_value("Content-Length"), length) || length != size)
        return fail(400, "The body does not have the announced length.");
    const int state = uploadState(kind, uid, id, size);
    if (state == 404)
        return fail(404, "This upload is not expected.");
    if (state == 409)
        return fail(409, "This upload is complete; its address cannot be used again.");
    const std::string target = kind == "v" ? BlobPaths::video(uid, id) : BlobPaths::recording(uid, id);
    // A part of its own per request, so that two sends to one address never mix their bytes.
    const std::string part = target + "." + randomHex(6) + ".part";
    const StoreFiles &files = m_store.files();
    const int out = files.create(part);
    if (out < 0)
        return fail(500, "The file could not be stored.");
    uint64_t received = 0;
    bool ok = true;
    reader([&](const char *data, std::size_t n) {
        received += n;
        // write may take fewer bytes than offered, so the loop goes on from where it stopped. The
        // received count already includes this piece, so a body that grows past the announced size
        // is cut off before its surplus is written.
        for (std::size_t done = 0; ok && done < n;) {
            const ssize_t w = received > size ? -1 : ::write(out, data + done, n - done);
            if (w <= 0)
                ok = false;
            else
                done += static_cast<std::size_t>(w);
        }
        // Returning false makes httplib stop reading the body.
        return ok;
    });
    // close comes first in the expression so that it runs even when ok is already false; its own
    // failure counts as a failed upload, as does a body that ended early.
    ok = ::close(out) == 0 && ok && received == size;
    if (!ok) {
        files.remove(part);
        return fail(400, "The body does not have the announced length.");
    }
    // The upload may have been completed while this one was arriving: its file stays as it was.
    if (uploadState(kind, uid, id, size) != 200 || !files.rename(part, target)) {
        files.remove(part);
        return fail(409, "This upload is complete; its address cannot be used again.");
    }
    // The count is stored after the rename, so a complete route that finds received equal to the
    // size can rely on the file being under its final name.
    auto tx = m_store.write();
    tx.prepare(kind == "v" ? "UPDATE video_files SET received = ? WHERE user_uid = ? AND video_id = ?"
                           : "UPDATE recording_uploads SET received = ? WHERE user_uid = ? AND clip_id = ?")
        .bind(1, static_cast<int64_t>(received))
        .bind(2, uid)
        .bind(3, id)
        .run();
    tx.commit();
    res.status = 200;
    res.set_content(Json{{"status", "ok"}}.dump(), "application/json");
}

// Has no bearer token to look at: the signature alone grants access, to the one path it was made
// for.
void Blobs::sendFile(const httplib::Request &req, httplib::Response &res)
{
    const std::string kind = req.matches[1], uid = req.matches[2], id = req.matches[3];
    if (!isSafeId(uid) || !isSafeId(id) || !checkSignature(req, "GET", -1)) {
        res.status = 403;
        res.set_content(Json{{"error", "This address is not valid or has expired."}}.dump(), "application/json");
        return;
    }
    const std::string path = kind == "t" ? BlobPaths::thumb(uid, id)
        : kind == "r"                     ? BlobPaths::recording(uid, id)
                                          : BlobPaths::video(uid, id);
    serveFile(req, res, m_store.files().openRead(path),
              kind == "t" ? "image/jpeg" : kind == "r" ? "application/octet-stream" : "video/mp4");
}

// Has ffmpeg write the first frame of a video to a part file and renames it into place. Returns
// false when ffmpeg is not installed, the video cannot be opened, or no picture came out; the part
// file is then removed.
bool Blobs::makeThumbnail(const std::string &uid, const std::string &videoId)
{
    const std::string ffmpeg = findOnPath("ffmpeg");
    if (ffmpeg.empty())
        return false;
    const StoreFiles &files = m_store.files();
    const std::string target = BlobPaths::thumb(uid, videoId);
    const std::string part = target + "." + randomHex(6) + ".part";
    // ffmpeg gets the two files open already, so that it never resolves a path in the store.
    const int source = files.openRead(BlobPaths::video(uid, videoId));
    // A failed open of the source also ends up as -1 here, so one test below covers both failures.
    const int out = source < 0 ? -1 : files.create(part);
    if (out < 0) {
        if (source >= 0)
            ::close(source);
        return false;
    }
    // The input is descriptor 3 of the child and the picture goes to its standard output. The
    // scale filter sets the width to 320 and keeps the proportions with an even height: 1920x1080
    // becomes 320x180.
    std::vector<std::string> args{ffmpeg, "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-i",
                                  "/proc/self/fd/3", "-frames:v", "1", "-vf", "scale=320:-2", "-f", "image2pipe",
                                  "-c:v", "mjpeg", "pipe:1"};
    std::vector<char *> argv;
    // These pointers lead into the strings of args, which must not change or go away before the
    // spawn.
    for (auto &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out, 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // The actions run in the order they were added. The output must be copied to 1 before 3 is
    // replaced, because the output may itself be descriptor 3 in this process.
    posix_spawn_file_actions_adddup2(&actions, source, 3);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, ffmpeg.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(source);
    int status = 0;
    // waitpid runs only when the spawn worked, as pid means nothing otherwise. An ffmpeg ended by
    // a signal counts as failed.
    const bool ran = rc == 0 && ::waitpid(pid, &status, 0) >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    struct stat st {};
    // A clean exit is not enough: an empty output is no picture.
    const bool made = ran && ::fstat(out, &st) == 0 && st.st_size > 0;
    ::close(out);
    if (!made || !files.rename(part, target)) {
        files.remove(part);
        return false;
    }
    return true;
}

// The handlers keep a pointer to this object, so it must outlive the server's use of them. On the
// bearer routes the account comes from the caller's token, never from the request; on the /blob
// routes it is in the path, which the signature covers.
void Blobs::registerRoutes(HttpServer &http)
{
    http.post("/api/uploads/sign", Auth::Bearer, [this](Call &c) {
        const std::string uid = c.caller->userUid;
        const auto size = c.integer("sizeBytes");
        const std::string ext = c.text("extension", "mp4");
        const std::string title = c.text("title", "");
        const std::string hash = c.text("contentHash", "");
        const auto duration = c.integer("durationMs");
        static const std::regex extRe("[a-z0-9]{1,8}");
        if (!size || *size <= 0 || *size > HttpServer::kMaxUpload)
            return c.error(400, "sizeBytes must be between 1 byte and 8 GiB.");
        if (!std::regex_match(ext, extRe))
            return c.error(400, "The extension is not valid.");
        // The lookup and the insert share one write transaction, so two devices that announce the
        // same content together cannot both find nothing and create two videos.
        auto tx = m_store.write();
        // The account's video of the same content that still waits for its file keeps its id,
        // so the other devices do not get that video twice.
        std::string id;
        if (auto existing = m_sync.videoWithoutFile(tx, uid, hash)) {
            id = *existing;
        } else {
            id = uuid4();
            Json data{{"id", id}, {"title", title}, {"contentHash", hash},
                      {"kind", "local"}, {"isFavorite", false}, {"updatedAt", isoTime(m_clock.nowMs())}};
            // A missing or negative duration is left out of the record instead of being stored as
            // 0.
            if (duration && *duration >= 0)
                data["durationMs"] = *duration;
            SyncStore::Record r{data, Json{{"deviceUid", c.caller->deviceUid}}, data["updatedAt"]};
            m_sync.put(tx, uid, "video", id, r);
            m_sync.bump(tx, uid);
        }
        // Signing again starts the upload over: received and complete go back to 0, so the new
        // bytes must arrive before the video counts as complete. An existing thumb mark is kept.
        tx.prepare("INSERT INTO video_files(user_uid, video_id, size_bytes, ext) VALUES(?, ?, ?, ?) "
                   "ON CONFLICT(user_uid, video_id) DO UPDATE SET size_bytes = excluded.size_bytes, "
                   "ext = excluded.ext, received = 0, complete = 0")
            .bind(1, uid)
            .bind(2, id)
            .bind(3, *size)
            .bind(4, ext)
            .run();
        m_sync.refreshVideo(tx, uid, id);
        // Committed before the address goes out, because the PUT looks for this row in a
        // transaction of its own.
        tx.commit();
        c.json(200, Json{{"videoId", id}, {"url", signedUrl(c.base, "PUT", "/blob/v/" + uid + "/" + id, *size)}});
    });

    http.raw().Put(R"(/blob/(v|r)/([^/]+)/([^/]+))",
                   [this](const httplib::Request &req, httplib::Response &res, const httplib::ContentReader &reader) {
                       receive(req, res, reader);
                   });
    http.raw().Get(R"(/blob/(v|t|r)/([^/]+)/([^/]+))",
                   [this](const httplib::Request &req, httplib::Response &res) { sendFile(req, res); });

    // Finishes a video upload. Calling it again after success answers "ready" once more, so a
    // client that lost the first answer can repeat the call.
    http.post(R"(/api/uploads/([^/]+)/complete)", Auth::Bearer, [this](Call &c) {
        const std::string uid = c.caller->userUid, id = c.match(1);
        {
            // The block ends the read transaction before ffmpeg runs and before the write
            // transaction below begins.
            auto tx = m_store.read();
            auto q = tx.prepare("SELECT size_bytes, received, complete FROM video_files WHERE user_uid = ? AND video_id = ?");
            q.bind(1, uid).bind(2, id);
            if (!q.step())
                return c.error(404, "This upload is not known.");
            if (q.integer(2) != 0)
                return c.json(200, Json{{"status", "ready"}});
            // For an announced size of 5000, received stays at 0 until the PUT has stored the
            // whole file, and is then 5000.
            if (q.integer(1) != q.integer(0))
                return c.error(409, "The file has not arrived yet.");
        }
        // A video without a thumbnail is still completed; the result only decides the thumb mark.
        const bool thumb = isSafeId(id) && makeThumbnail(uid, id);
        auto tx = m_store.write();
        // MAX keeps a mark that is already 1, for example from the admin command set-thumb, when
        // no thumbnail could be made now.
        tx.prepare("UPDATE video_files SET complete = 1, thumb = MAX(thumb, ?) WHERE user_uid = ? AND video_id = ?")
            .bind(1, thumb ? 1 : 0)
            .bind(2, uid)
            .bind(3, id)
            .run();
        m_sync.refreshVideo(tx, uid, id);
        m_sync.bump(tx, uid);
        tx.commit();
        c.json(200, Json{{"status", "ready"}});
    });

    http.get(R"(/api/videos/([^/]+)/url)", Auth::Bearer, [this](Call &c) {
        const std::string uid = c.caller->userUid, id = c.match(1);
        auto tx = m_store.read();
        // Only a completed video gets an address; one that is still uploading answers 404 like an
        // unknown one.
        auto q = tx.prepare("SELECT 1 FROM video_files WHERE user_uid = ? AND video_id = ? AND complete = 1");
        q.bind(1, uid).bind(2, id);
        if (!q.step())
            return c.error(404, "This video has no file.");
        const bool light = c.req.get_param_value("q") == "light";
        c.json(200, Json{{"url", signedUrl(c.base, "GET", "/blob/v/" + uid + "/" + id, -1, light ? "&q=light" : "")}});
    });

    http.get(R"(/api/videos/([^/]+)/thumb)", Auth::Bearer, [this](Call &c) {
        const std::string uid = c.caller->userUid, id = c.match(1);
        auto tx = m_store.read();
        auto q = tx.prepare("SELECT 1 FROM video_files WHERE user_uid = ? AND video_id = ? AND thumb = 1");
        q.bind(1, uid).bind(2, id);
        if (!q.step())
            return c.error(404, "This video has no thumbnail.");
        c.json(200, Json{{"url", signedUrl(c.base, "GET", "/blob/t/" + uid + "/" + id, -1)}});
    });

    http.post("/api/recordings/sign", Auth::Bearer, [this](Call &c) {
        const std::string uid = c.caller->userUid;
        const std::string clip = c.text("clipId", "");
        const std::string video = c.text("videoId", "");
        const auto size = c.integer("sizeBytes");
        // A missing or negative start or duration is stored as 0.
        const int64_t start = std::max<int64_t>(0, c.integer("videoStartMs").value_or(0));
        const int64_t duration = std::max<int64_t>(0, c.integer("durationMs").value_or(0));
        const std::string kind = c.text("kind", "video");
        if (!isSafeId(clip) || !size || *size <= 0 || *size > HttpServer::kMaxUpload)
            return c.error(400, "clipId and sizeBytes are required.");
        auto tx = m_store.write();
        if (!m_sync.get(tx, uid, "video", video))
            return c.error(404, "This video is not in your account.");
        // A second signing of the same clip replaces the whole row. The received column is not
        // listed, so it falls back to its default and the earlier count is lost.
        tx.prepare("INSERT OR REPLACE INTO recording_uploads(user_uid, clip_id, video_id, video_start_ms, duration_ms, "
                   "kind, size_bytes) VALUES(?, ?, ?, ?, ?, ?, ?)")
            .bind(1, uid)
            .bind(2, clip)
            .bind(3, video)
            .bind(4, start)
            .bind(5, duration)
            .bind(6, kind)
            .bind(7, *size)
            .run();
        tx.commit();
        c.json(200, Json{{"url", signedUrl(c.base, "PUT", "/blob/r/" + uid + "/" + clip, *size)}});
    });

    // Turns a finished upload into a recording in the synced records. The upload row is deleted at
    // the end, so a second call answers 404, unlike the video route.
    http.post(R"(/api/recordings/([^/]+)/complete)", Auth::Bearer, [this](Call &c) {
        const std::string uid = c.caller->userUid, clip = c.match(1);
        // One write transaction covers the check, the new record and the delete, so uploadState
        // finds the clip either among the uploads or among the records, never in neither.
        auto tx = m_store.write();
        auto q = tx.prepare("SELECT video_id, video_start_ms, duration_ms, kind, size_bytes, received "
                            "FROM recording_uploads WHERE user_uid = ? AND clip_id = ?");
        q.bind(1, uid).bind(2, clip);
        if (!q.step())
            return c.error(404, "This recording is not known.");
        if (q.integer(5) != q.integer(4))
            return c.error(409, "The file has not arrived yet.");
        // Taken once, so that the record and the data inside it carry the same time.
        const std::string now = isoTime(m_clock.nowMs());
        Json data{{"id", clip}, {"videoId", q.text(0)}, {"videoStartMs", q.integer(1)}, {"durationMs", q.integer(2)},
                  {"kind", q.text(3)}, {"updatedAt", now}};
        m_sync.put(tx, uid, "recording", clip, SyncStore::Record{data, Json{{"deviceUid", c.caller->deviceUid}}, now},
                   q.text(0));
        tx.prepare("DELETE FROM recording_uploads WHERE user_uid = ? AND clip_id = ?").bind(1, uid).bind(2, clip).run();
        m_sync.bump(tx, uid);
        tx.commit();
        c.json(200, Json{{"status", "ok"}});
    });
}

} // namespace palvo::service
