/*
 * Serves videos over HTTP on the loopback address while their bytes are still arriving from the
 * cloud. Each connection has a loop that parses requests and hands the body to a pump, which sends
 * what the partial file holds and fetches the gaps, writing those bytes to file and socket alike.
 * A background loop fills the remaining gaps and steps aside while any response body is being
 * sent. Both work on entries shared through one map and stop when theirs is released or replaced.
 * The server must be started before videos are registered, because their addresses contain its
 * port.
 */
#include "video_cache_server.h"

#include "blob_stream.h"
#include "cloud_files.h"
#include "http_range.h"
#include "socket_file_send.h"

#include "core/errors.h"
#include "core/log.h"
#include "core/time/clock.h"

#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTcpSocket>

#include <algorithm>

namespace {

constexpr char kVideoCacheLogTag[] = "VideoCache";
// 16,384 bytes. A connection that sends more without the blank line that ends a head is answered
// 400.
constexpr qint64 kHeadLimit = 16 * 1024;

// Resolves true once `ready` holds (asked now and on every socket event),
// false when the socket goes.
QFuture<bool> socketReady(QTcpSocket *socket, std::function<bool(QTcpSocket *)> ready)
{
    // A socket that is already down may send no further signal, and the wait would never settle.
    // This also ends serve()'s loop after disconnectFromHost(), since a closing socket is no
    // longer in ConnectedState.
    if (!socket || socket->state() != QAbstractSocket::ConnectedState)
        return QtFuture::makeReadyFuture(false);
    // The bytes may already be buffered with no further signal due, so the condition is tried
    // before waiting.
    if (ready(socket))
        return QtFuture::makeReadyFuture(true);
    // Child of the socket, so the connections made below cannot outlive it.
    auto *context = new QObject(socket);
    const SocketFileSend::Wait wait = SocketFileSend::waitWithin(context);
    auto check = [socket, ready, settle = wait.settle] {
        if (ready(socket))
            settle(true);
    };
    QObject::connect(socket, &QTcpSocket::readyRead, context, check);
    QObject::connect(socket, &QTcpSocket::bytesWritten, context, check);
    QObject::connect(socket, &QTcpSocket::disconnected, context, [settle = wait.settle] { settle(false); });
    return wait.future;
}

QByteArray statusLine(int status)
{
    switch (status) {
    case 200: return "HTTP/1.1 200 OK\r\n";
    case 206: return "HTTP/1.1 206 Partial Content\r\n";
    case 400: return "HTTP/1.1 400 Bad Request\r\n";
    case 403: return "HTTP/1.1 403 Forbidden\r\n";
    case 404: return "HTTP/1.1 404 Not Found\r\n";
    case 405: return "HTTP/1.1 405 Method Not Allowed\r\n";
    case 416: return "HTTP/1.1 416 Range Not Satisfiable\r\n";
    default: return "HTTP/1.1 500 Internal Server Error\r\n";
    }
}

// A parsed request head. Header names are stored in lower case; the target stays as it was sent.
struct RequestHead
{
    QByteArray method;
    QByteArray target;
    QHash<QByteArray, QByteArray> headers;
    bool keepAlive = true;
};

// Strict on shape: the request line must split into exactly three parts, so a doubled space is
// rejected, and a header line without a name before its colon spoils the whole head. Splitting at
// '\n' and trimming takes care of the '\r'.
std::optional<RequestHead> parseHead(const QByteArray &head)
{
    const QList<QByteArray> lines = head.split('\n');
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    if (first.size() != 3 || !first.at(2).startsWith("HTTP/1."))
        return std::nullopt;
    // HTTP/1.1 stays open unless told otherwise and HTTP/1.0 closes; the Connection header below
    // can override either.
    RequestHead r{first.at(0), first.at(1), {}, first.at(2) != "HTTP/1.0"};
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        if (line.isEmpty())
            continue;
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            return std::nullopt;
        r.headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
    }
    const QByteArray connection = r.headers.value("connection").toLower();
    if (connection == "close")
        r.keepAlive = false;
    if (connection == "keep-alive")
        r.keepAlive = true;
    return r;
}

// Whether an origin answer serves a gap starting at `from`. A 200 carries the
// whole file, so its first `from` bytes are to be skipped.
bool originAnswerServesGap(const BlobHead &head, qint64 from, qint64 total, qint64 &skip)
{
    // A stated length other than the registered one means a different file, and its bytes must not
    // be mixed into this one.
    if (head.status == 200) {
        // The whole file from byte 0: each byte still goes to its own place.
        if (head.contentLength && *head.contentLength != total)
            return false;
        skip = from;
        return true;
    }
    if (head.status != 206)
        return false;
    // The answer must start exactly at the gap and name the same total; an unknown total ("*")
    // does not match. It may end earlier than asked, but its length must fit its range: 5000-5999
    // needs 1,000 bytes.
    const std::optional<ContentRange> range = parseContentRange(head.contentRange);
    return range && range->start == from && range->total == total
           && (!head.contentLength || *head.contentLength == range->end - range->start + 1);
}

// The part of an origin chunk that belongs in the gap: a 200's skipped prefix
// dropped, nothing past the `room` left.
QByteArray gapBytesOf(QByteArray bytes, qint64 &skip, qint64 room)
{
    // With skip = 5000 and chunks of 4,096 bytes, the first chunk vanishes and leaves skip = 904;
    // the second loses 904 bytes and yields 3,192. An empty result while room is left therefore
    // means "go on", not "done".
    if (skip > 0) {
        const qint64 drop = std::min<qint64>(skip, bytes.size());
        bytes.remove(0, drop);
        skip -= drop;
    }
    if (bytes.size() > room)
        bytes.truncate(room);
    return bytes;
}

// Deletes the object watching a socket for a fetch when the fetch ends, however it ends.
struct HeldWatch
{
    // The object is a child of the socket and may already be gone with it; the QPointer is then
    // null and deleting it does nothing.
    QPointer<QObject> object;
    ~HeldWatch() { delete object.data(); }
};

// 128 random bits, URL-safe: the part of every address only this run hands out.
QByteArray newSecret()
{
    // Four 32-bit words are 16 bytes, which become 22 characters once the padding is left off.
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    return QByteArray(reinterpret_cast<const char *>(words), sizeof words)
        .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

} // namespace

// Holds bytes received but not yet parsed. What follows one request head stays here as the start
// of the next.
struct VideoCacheServer::Connection
{
    QByteArray buffer;
};

VideoCacheServer::VideoCacheServer(Clock &clock, QObject *parent)
    : QObject(parent), m_clock(clock), m_secret(newSecret())
{
    connect(&m_server, &QTcpServer::newConnection, this, &VideoCacheServer::accept);
}

VideoCacheServer::~VideoCacheServer()
{
    *m_alive = false;
    close();
}

// May be called again while listening. Port 0 lets the system pick a free port, so the addresses
// differ from one run to the next.
bool VideoCacheServer::start()
{
    if (m_server.isListening())
        return true;
    if (!m_server.listen(QHostAddress::LocalHost, 0)) {
        palvoLog(kVideoCacheLogTag, QStringLiteral("中継を立てられなかった: ") + m_server.errorString());
        return false;
    }
    palvoLog(kVideoCacheLogTag, QStringLiteral("中継を立てた: 127.0.0.1:%1").arg(m_server.serverPort()));
    return true;
}

// Gives the local address for a video, creating its entry if needed. Registering the same copy
// again only swaps the origin address, so running responses keep their file and spans. Yields
// nullopt for a malformed id, a length that is not positive, or a ".part" somebody else has
// claimed.
std::optional<QString> VideoCacheServer::registerVideo(const QString &id, const QString &targetPath, const QString &url,
                                                       qint64 totalLength, bool light)
{
    if (!CloudFiles::isValidCloudId(id) || totalLength <= 0)
        return std::nullopt;
    // operator[] puts an empty slot into the map for a new id, which is why a failed claim below
    // has to remove it. The reference is good only as long as the map itself is not changed.
    std::shared_ptr<Entry> &slot = m_entries[id];
    if (slot && slot->light == light && !slot->finalized) {
        slot->url = url;
    } else {
        if (slot) {
            // Another copy: its bytes must not mix with this one's.
            m_prefetching.remove(id);
            // Closed and unclaimed before the claim below is tried: both copies of a video can
            // share one ".part", and the old entry's own claim would block the new one.
            slot->file->close();
            slot->claim.reset();
            slot.reset();
        }
        const QString part = CloudFiles::partPath(targetPath);
        std::unique_ptr<PartClaims::Claim> claim = PartClaims::instance().tryClaim(part);
        if (!claim) {
            m_entries.remove(id);
            return std::nullopt;
        }
        const std::optional<QString> marker = CloudFiles::readMarker(targetPath);
        // Leftovers of the other copy must be gone before PartialFile opens the path, or their
        // spans would be taken for this copy's.
        if (marker && *marker != QLatin1String(CloudFiles::copyWord(light))) {
            QFile::remove(part);
            QFile::remove(CloudFiles::spansPath(targetPath));
        }
        CloudFiles::ensureFolderOf(targetPath);
        CloudFiles::writeMarker(targetPath, light);
        auto entry = std::make_shared<Entry>();
        entry->id = id;
        entry->url = url;
        entry->light = light;
        // A download's ".part" of the same copy is its prefix.
        entry->file = std::make_unique<PartialFile>(targetPath, totalLength, true);
        entry->claim = std::move(claim);
        // From here on, pumps and fetches that still hold the old entry find a different one in
        // the map and stop.
        slot = entry;
    }
    return QStringLiteral("http://127.0.0.1:%1").arg(port()) + videoPath(id);
}

// The one place that builds the path. serve() takes it apart again, so the two must change
// together.
QString VideoCacheServer::videoPath(const QString &cloudVideoId) const
{
    return QLatin1Char('/') + QLatin1String(m_secret) + QStringLiteral("/v/") + cloudVideoId;
}

std::optional<QString> VideoCacheServer::pathOf(const QString &id) const
{
    const std::shared_ptr<Entry> entry = m_entries.value(id);
    return entry ? std::optional(entry->file->targetPath()) : std::nullopt;
}

// True stands for the light copy, false for the full one, nullopt for an id that is not
// registered.
std::optional<bool> VideoCacheServer::copyOf(const QString &id) const
{
    const std::shared_ptr<Entry> entry = m_entries.value(id);
    return entry ? std::optional(entry->light) : std::nullopt;
}

// Membership in m_prefetching both marks a loop as wanted and keeps a second call from starting
// another. Unknown, finalized and complete entries are ignored.
void VideoCacheServer::prefetch(const QString &id)
{
    const std::shared_ptr<Entry> entry = m_entries.value(id);
    if (!entry || entry->finalized || m_prefetching.contains(id) || entry->file->isComplete())
        return;
    m_prefetching.insert(id);
    prefetchLoop(id, entry);
}

// Only withdraws the permission. The loop notices at its next turn, or a running fetch at its next
// chunk, and ends by itself.
void VideoCacheServer::stopPrefetch(const QString &id) { m_prefetching.remove(id); }

// Turns a complete partial file into the final one. Prefetching is stopped even when the file
// proves incomplete and the answer is false. A second call on a finalized entry gives true.
bool VideoCacheServer::finalize(const QString &id)
{
    const std::shared_ptr<Entry> entry = m_entries.value(id);
    if (!entry)
        return false;
    stopPrefetch(id);
    if (entry->finalized)
        return true;
    if (!entry->file->finalizeIfComplete())
        return false;
    // The entry stays in the map, so pathOf() still answers, but new requests for it get 404 and
    // registering the id again builds a fresh entry.
    entry->finalized = true;
    QFile::remove(CloudFiles::markerPath(entry->file->targetPath()));
    entry->claim.reset();
    return true;
}

// Gives the ".part" up at once, so another writer can claim it as soon as this returns.
void VideoCacheServer::release(const QString &id)
{
    // Taken out of the map first: coroutines that still hold the entry see that it is no longer
    // the current one and leave its file alone.
    const std::shared_ptr<Entry> entry = m_entries.take(id);
    if (!entry)
        return;
    m_prefetching.remove(id);
    // The file is closed before the claim is dropped, so the next claimant does not meet a writer
    // that is still open.
    entry->file->close();
    entry->claim.reset();
}

void VideoCacheServer::close()
{
    m_prefetching.clear();
    // Work still suspended may hold an entry; its file and claim go now.
    for (const std::shared_ptr<Entry> &entry : std::as_const(m_entries)) {
        entry->file->close();
        entry->claim.reset();
    }
    m_entries.clear();
    m_server.close();
    // Finds the client sockets because accept() makes them children of this object.
    for (QTcpSocket *socket : findChildren<QTcpSocket *>())
        socket->abort();
}

void VideoCacheServer::accept()
{
    // One signal can stand for several waiting connections, so the queue is emptied.
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        socket->setParent(this);
        // The socket deletes itself after disconnecting, hence the QPointer in the coroutines that
        // use it.
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        serve(QPointer<QTcpSocket>(socket), std::make_shared<Connection>());
    }
}

// Answers one connection's requests in order, for as long as it is kept open. Where a refusal is
// followed by disconnectFromHost() and `continue`, the next wait finds the socket no longer
// connected and ends the loop.
Task VideoCacheServer::serve(QPointer<QTcpSocket> socket, std::shared_ptr<Connection> connection)
{
    std::weak_ptr<bool> alive = m_alive;
    const QByteArray expectedHost = "127.0.0.1:" + QByteArray::number(port());
    for (;;) {
        auto headIn = socketReady(socket, [&connection](QTcpSocket *s) {
            connection->buffer += s->readAll();
            return connection->buffer.contains("\r\n\r\n") || connection->buffer.size() > kHeadLimit;
        });
        const bool gotHead = co_await headIn;
        if (alive.expired() || !socket || !gotHead)
            co_return;
        // No blank line here means the size limit was passed. That counts as a malformed head, and
        // the whole buffer is thrown away.
        const qsizetype end = connection->buffer.indexOf("\r\n\r\n");
        const std::optional<RequestHead> head = end < 0 ? std::nullopt : parseHead(connection->buffer.left(end));
        // Removes the head and its four closing bytes; whatever a client sent ahead for its next
        // request remains.
        connection->buffer.remove(0, end < 0 ? connection->buffer.size() : end + 4);
        const auto answer = [&](int status, const QByteArray &extra = {}) {
            socket->write(statusLine(status) + extra + "Content-Length: 0\r\n\r\n");
        };
        // After a malformed head there is no telling where the next request begins, so the
        // connection cannot go on.
        if (!head) {
            answer(400, "Connection: close\r\n");
            socket->disconnectFromHost();
            co_return;
        }
        // Requests with a body are not ours to take.
        if (head->headers.contains("content-length") || head->headers.contains("transfer-encoding")) {
            // The body is not read, and its bytes would be parsed as the next request head, so the
            // connection is closed.
            answer(head->method == "GET" || head->method == "HEAD" ? 400 : 405, "Connection: close\r\n");
            socket->disconnectFromHost();
            co_return;
        }
        if (head->method != "GET" && head->method != "HEAD") {
            answer(405, "Allow: GET, HEAD\r\n");
            if (!head->keepAlive)
                socket->disconnectFromHost();
            continue;
        }
        // Another Host is a page of some site reaching this port through its own name.
        if (head->headers.value("host") != expectedHost) {
            answer(403);
            if (!head->keepAlive)
                socket->disconnectFromHost();
            continue;
        }
        // Only this run's own addresses: another user of the computer knows the port, never the secret.
        const QByteArray prefix = '/' + m_secret + '/';
        if (!head->target.startsWith(prefix)) {
            answer(403);
            if (!head->keepAlive)
                socket->disconnectFromHost();
            continue;
        }
        // Anchored at both ends: a query string or a further path segment gives no match and so a
        // 404.
        static const QRegularExpression idPath(QStringLiteral("\\A/v/([A-Za-z0-9_-]{1,128})\\z"));
        // Keeps the slash that ends the prefix, so "/SECRET/v/abc" is matched as "/v/abc".
        const QRegularExpressionMatch match =
            idPath.match(QString::fromLatin1(head->target.mid(prefix.size() - 1)));
        const std::shared_ptr<Entry> entry = match.hasMatch() ? m_entries.value(match.captured(1)) : nullptr;
        if (!entry || entry->finalized) {
            answer(404);
            if (!head->keepAlive)
                socket->disconnectFromHost();
            continue;
        }
        const qint64 total = entry->file->totalLength();
        // Keeps a missing Range header apart from one that is present but empty.
        const std::optional<QByteArray> rangeHeader =
            head->headers.contains("range") ? std::optional(head->headers.value("range")) : std::nullopt;
        const RangeAsk ask = parseRangeHeader(rangeHeader, total);
        // The 416 carries the real size, so the client can ask again within it.
        if (ask.kind == RangeAsk::unsatisfiable) {
            answer(416, "Content-Range: bytes */" + QByteArray::number(total) + "\r\n");
            if (!head->keepAlive)
                socket->disconnectFromHost();
            continue;
        }
        // Both ends are inclusive: 100-199 is announced as 100 bytes.
        QByteArray headers = statusLine(ask.kind == RangeAsk::whole ? 200 : 206)
                             + "Accept-Ranges: bytes\r\nContent-Type: video/mp4\r\nContent-Length: "
                             + QByteArray::number(ask.end - ask.start + 1) + "\r\n";
        if (ask.kind == RangeAsk::partial)
            headers += "Content-Range: bytes " + QByteArray::number(ask.start) + '-' + QByteArray::number(ask.end) + '/'
                       + QByteArray::number(total) + "\r\n";
        if (!head->keepAlive)
            headers += "Connection: close\r\n";
        socket->write(headers + "\r\n");
        // Handed to the system now: the body may go straight from the file, past the socket's buffer.
        socket->flush();
        // HEAD has received the same headers a GET would get, and no body may follow them.
        if (head->method == "HEAD") {
            if (!head->keepAlive)
                socket->disconnectFromHost();
            continue;
        }
        // Counts response bodies in progress; prefetching pauses while it is above zero. Each
        // raise needs its drop below, or prefetching would stay paused.
        ++m_serving;
        // Stays false when the pump throws, so a broken response closes the connection just like a
        // short one.
        bool whole = false;
        try {
            auto pumping = pump(entry, socket, ask.start, ask.end);
            whole = co_await pumping;
        } catch (const std::exception &e) {
            palvoLog(kVideoCacheLogTag, QStringLiteral("送出が途切れた (%1): ").arg(entry->id) + errorText(e));
        }
        // Tested before the counter is touched, since m_serving belongs to a server that may be
        // gone by now.
        if (alive.expired())
            co_return;
        --m_serving;
        if (!socket)
            co_return;
        // A response that came up short cannot be followed on this connection.
        if (!whole || !head->keepAlive) {
            socket->disconnectFromHost();
            co_return;
        }
    }
}

// Sends bytes `from` to `to`, both inclusive, switching between file and origin as spans and gaps
// alternate. True means the last byte was handed on; false means the response is short and the
// connection must end.
Async<bool> VideoCacheServer::pump(std::shared_ptr<Entry> entry, QPointer<QTcpSocket> socket, qint64 from, qint64 to)
{
    std::weak_ptr<bool> alive = m_alive;
    bool zeroCopy = true;
    while (from <= to) {
        // Asked on every turn, because the entry may have been released or replaced during the
        // wait before it.
        if (!socket || alive.expired() || m_entries.value(entry->id) != entry)
            co_return false;
        const std::optional<Span> span = entry->file->spanAt(from);
        if (!span) {
            bool failed = false;
            // The fetch ends where the next stored span begins, or at `to`, so bytes already on
            // disk are not fetched again.
            auto fetching = fetchGap(entry, socket, from, entry->file->missingUntil(from, to), &failed);
            const qint64 delivered = co_await fetching;
            if (alive.expired() || delivered <= 0 || failed)
                co_return false;
            // An origin may serve less than was asked without failing; the next turn then asks for
            // the rest.
            from += delivered;
            continue;
        }
        const qint64 until = std::min(span->e, to);
        // Only the span from byte 0 goes straight from the file: a download taking
        // the ".part" over cuts it after that span, which would zero the bytes of
        // a later span still queued in a socket.
        if (zeroCopy && span->s == 0) {
            // A direct send bypasses the socket's own buffer. Headers or gap bytes still queued
            // there have to leave first, or the client would get the bytes out of order.
            if (socket->bytesToWrite() > 0) {
                auto emptied = socketReady(socket, [](QTcpSocket *s) { return s->bytesToWrite() == 0; });
                const bool open = co_await emptied;
                if (alive.expired() || !open)
                    co_return false;
                // Looks the span up again, as the file and the map may have changed while the
                // queue drained.
                continue;
            }
            const SocketFileSend::Result sent =
                SocketFileSend::send(*socket, entry->file->readDescriptor(), from, until - from + 1);
            if (sent.outcome == SocketFileSend::Outcome::gone)
                co_return false;
            if (sent.outcome != SocketFileSend::Outcome::unsupported) {
                // The system may take fewer bytes than offered, so only what it took is counted
                // and the rest follows once the socket is writable.
                from += sent.bytes;
                if (from > to)
                    break;
                // One send per turn of the event loop, so other responses go on too.
                auto writable = SocketFileSend::writable(socket);
                const bool open = co_await writable;
                if (alive.expired() || !open)
                    co_return false;
                continue;
            }
            // The rest of this response goes through the buffered path below.
            zeroCopy = false;
        }
        // No more than the send backlog at a time, read straight into the piece
        // the socket keeps: a long span must not pile up in memory.
        QByteArray piece(std::min(until - from + 1, kSendBacklog), Qt::Uninitialized);
        if (entry->file->readInto(from, piece.data(), piece.size()) != piece.size())
            co_return false;
        socket->write(piece);
        from += piece.size();
        auto drained = socketReady(socket, [](QTcpSocket *s) { return s->bytesToWrite() < kSendBacklog; });
        const bool open = co_await drained;
        if (alive.expired() || !open)
            co_return false;
    }
    co_return true;
}

// Fetches one gap from the origin into the file and the socket together, and returns how many
// bytes were delivered. Zero means nothing usable came; *failed is set when the origin broke off
// before the end of the gap.
Async<qint64> VideoCacheServer::fetchGap(std::shared_ptr<Entry> entry, QPointer<QTcpSocket> socket, qint64 from,
                                         qint64 to, bool *failed)
{
    std::weak_ptr<bool> alive = m_alive;
    const qint64 total = entry->file->totalLength();
    // The second attempt is taken only after a 401 or 403 and a successfully renewed address.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!socket)
            co_return 0;
        qint64 delivered = 0;
        qint64 skip = 0; // bytes of a 200 before `from`
        bool usable = false;
        auto stream = std::make_unique<BlobStream>(m_net, m_clock, BlobStream::Limits{kIdleLimitMs, kIdleLimitMs, 0});
        BlobStream *origin = stream.get();
        stream->onHead = [&](const BlobHead &head) {
            // The assignment is intended: the verdict is kept for the checks after the fetch and
            // also tells the stream whether to go on.
            return usable = originAnswerServesGap(head, from, total, skip);
        };
        stream->onChunk = [&](const QByteArray &chunk) {
            if (!socket || alive.expired() || m_entries.value(entry->id) != entry)
                return false;
            // Bytes beyond the gap are not asked for; they are neither kept nor sent.
            const qint64 room = to - from + 1 - delivered;
            const QByteArray bytes = gapBytesOf(chunk, skip, room);
            if (bytes.isEmpty())
                return room > 0;
            // Stored before it is sent, so a client does not receive bytes the file failed to
            // keep.
            if (!entry->file->write(from + delivered, bytes))
                return false;
            socket->write(bytes);
            // The origin's chunks are small: without this, one goes per turn of the event loop.
            socket->flush();
            delivered += bytes.size();
            // A slow reader holds the origin back, so its bytes do not pile up here.
            if (socket->bytesToWrite() >= kSendBacklog && !origin->isPaused()) {
                // m_heldGaps counts paused fetches. The isPaused() tests here and in `resume` make
                // it rise and fall once per pause.
                origin->setPaused(true);
                ++m_heldGaps;
            }
            // Ends the stream once the gap is full, which spares the rest of a 200. `end` may then
            // be something other than complete, so the failure test below also looks at
            // `delivered`.
            return delivered < to - from + 1;
        };
        const auto resume = [this, alive, origin] {
            if (!alive.expired() && origin->isPaused()) {
                origin->setPaused(false);
                --m_heldGaps;
            }
        };
        // Lives while the fetch runs, or until the socket goes; a reader gone ends the fetch.
        const HeldWatch watch{new QObject(socket)};
        // Resumes only when the queue has fallen below half the limit, so the origin is not paused
        // and resumed at every small write.
        connect(socket, &QTcpSocket::bytesWritten, watch.object, [socket, resume] {
            if (socket && socket->bytesToWrite() < kSendBacklog / 2)
                resume();
        });
        // Resumes before aborting so that the count of held gaps is put right.
        connect(socket, &QTcpSocket::disconnected, watch.object, [origin, resume] {
            resume();
            origin->abort();
        });
        // Fires as well when HeldWatch deletes the object at the end of an attempt. The watch is
        // declared after the stream and so destroyed before it, which means `origin` still points
        // to a living object; swapping the two would break that.
        connect(watch.object, &QObject::destroyed, [origin] { origin->abort(); });
        const QByteArray range = "bytes=" + QByteArray::number(from) + '-' + QByteArray::number(to);
        auto fetching = stream->get(entry->url, range);
        const BlobEnd end = co_await fetching;
        if (alive.expired())
            co_return 0;
        // The fetch may have ended while paused; this takes it out of the count.
        resume();
        const int status = stream->status();
        if ((status == 401 || status == 403) && !usable) {
            auto refreshing = refreshed(entry);
            const bool renewed = co_await refreshing;
            if (alive.expired() || !renewed)
                co_return 0;
            if (attempt == 0)
                continue;
            co_return 0;
        }
        if (!usable) {
            palvoLog(kVideoCacheLogTag, QStringLiteral("クラウドが %1").arg(status));
            co_return 0;
        }
        // Cut off mid-gap: what came is kept and was sent; the response ends short.
        if (delivered < to - from + 1 && end != BlobEnd::complete)
            *failed = true;
        co_return delivered;
    }
    co_return 0;
}

// Asks the `refresh` callback for a new origin address of the same copy. It is stored in the
// shared entry, so other responses and the prefetch loop use it for their next request too.
// Without a callback the answer is false.
Async<bool> VideoCacheServer::refreshed(std::shared_ptr<Entry> entry)
{
    if (!refresh)
        co_return false;
    std::weak_ptr<bool> alive = m_alive;
    auto asking = refresh(entry->id, entry->light);
    const std::optional<QString> url = co_await asking;
    if (alive.expired() || !url)
        co_return false;
    entry->url = *url;
    co_return true;
}

Task VideoCacheServer::prefetchLoop(QString id, std::shared_ptr<Entry> entry)
{
    std::weak_ptr<bool> alive = m_alive;
    try {
        // A newer entry of the id (another copy) has its own loop.
        while (m_prefetching.contains(id) && m_entries.value(id) == entry) {
            // Leaves the origin connection to whoever is being served. After the delay the loop
            // condition is asked again, as the prefetch may have been stopped meanwhile.
            if (m_serving > 0) {
                co_await Delay(m_clock, kPrefetchYieldMs);
                if (alive.expired())
                    co_return;
                continue;
            }
            const std::optional<qint64> missing = entry->file->firstMissing();
            if (!missing)
                break;
            // The last byte, inclusive: with the first gap at 1,000 it is 1,000 +
            // kPrefetchRequestBytes - 1, or the end of the gap if that comes sooner.
            const qint64 to = std::min(*missing + kPrefetchRequestBytes - 1,
                                       entry->file->missingUntil(*missing, entry->file->totalLength() - 1));
            auto fetching = fetchInto(entry, *missing, to);
            const qint64 stored = co_await fetching;
            if (alive.expired())
                co_return;
            entry->file->flush();
            // Waits only when the origin gave nothing. A fetch that stored nothing because it was
            // stopped or a response began goes straight back to the checks at the top.
            if (stored <= 0 && m_prefetching.contains(id) && m_serving == 0) {
                co_await Delay(m_clock, kPrefetchRetryMs);
                if (alive.expired())
                    co_return;
            }
        }
        if (entry->file->isComplete())
            palvoLog(kVideoCacheLogTag, QStringLiteral("先読みで揃った: ") + id);
        entry->file->flush();
    } catch (const std::exception &e) {
        palvoLog(kVideoCacheLogTag, QStringLiteral("先読みが止まった (%1): ").arg(id) + errorText(e));
    }
    if (alive.expired())
        co_return;
    // If the id was registered anew, the mark belongs to the newer entry's loop and must stay.
    if (m_entries.value(id) == entry)
        m_prefetching.remove(id);
    // Sent after completion, a stop, a replacement or an exception alike, so a listener has to
    // check for itself whether the file is complete.
    Q_EMIT prefetchEnded(id);
}

// Like fetchGap() but into the file only, with no retry of its own. Returns the bytes stored,
// which stay in the file even when the fetch is cut short.
Async<qint64> VideoCacheServer::fetchInto(std::shared_ptr<Entry> entry, qint64 from, qint64 to)
{
    std::weak_ptr<bool> alive = m_alive;
    const qint64 total = entry->file->totalLength();
    qint64 stored = 0;
    qint64 skip = 0;
    bool usable = false;
    auto stream = std::make_unique<BlobStream>(m_net, m_clock, BlobStream::Limits{kIdleLimitMs, kIdleLimitMs, 0});
    stream->onHead = [&](const BlobHead &head) {
        return usable = originAnswerServesGap(head, from, total, skip);
    };
    stream->onChunk = [&](const QByteArray &chunk) {
        // Gives way at the first chunk after a response body has begun, so a player waits for one
        // chunk at most, not for the whole request.
        if (alive.expired() || m_serving > 0 || !m_prefetching.contains(entry->id)
            || m_entries.value(entry->id) != entry)
            return false;
        const qint64 room = to - from + 1 - stored;
        const QByteArray bytes = gapBytesOf(chunk, skip, room);
        if (bytes.isEmpty())
            return room > 0;
        if (!entry->file->write(from + stored, bytes))
            return false;
        stored += bytes.size();
        return stored < to - from + 1;
    };
    auto fetching = stream->get(entry->url, "bytes=" + QByteArray::number(from) + '-' + QByteArray::number(to));
    co_await fetching;
    if (alive.expired())
        co_return 0;
    // Only the address is renewed here. Nothing was stored, so the loop normally pauses for
    // kPrefetchRetryMs and then asks again with the new address.
    if (!usable && (stream->status() == 401 || stream->status() == 403)) {
        auto refreshing = refreshed(entry);
        co_await refreshing;
    }
    co_return stored;
}
