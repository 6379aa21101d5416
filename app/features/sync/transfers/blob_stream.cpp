/*
 * Runs one GET or PUT and reports its end through a future. get() and put() check the address and
 * hand the reply to start(), which connects its signals; body bytes then flow through readSome()
 * to onChunk or into m_body. A started transfer ends in finish(), by way of complete() when the
 * reply finished or stopReply() when it is cut short. The done and head flags are never reset, so
 * an object serves one transfer, and the callbacks must be set before it starts.
 */
#include "blob_stream.h"

#include "core/config/service_config.h"
#include "core/log.h"
#include "core/time/clock.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPromise>
#include <QUrl>

namespace {

constexpr char kBlobStreamLogTag[] = "Transfer";
// What a paused reply may still take from the network.
constexpr qint64 kPausedReadBuffer = 256 * 1024;

} // namespace

BlobStream::BlobStream(QNetworkAccessManager &net, Clock &clock, Limits limits)
    : m_net(net), m_clock(clock), m_limits(limits)
{
}

// A transfer still running resolves its future as stopped. The clock must outlive this object,
// since finish() posts to it even from here.
BlobStream::~BlobStream() { stopReply(BlobEnd::stopped); }

QFuture<BlobEnd> BlobStream::get(const QString &url, const QByteArray &range)
{
    const QUrl address(url);
    if (!ServiceConfig::isAllowedAddress(address)) {
        palvoLog(kBlobStreamLogTag, QStringLiteral("refused a transfer address: only https, or http to this computer"));
        return QtFuture::makeReadyFuture(BlobEnd::refused);
    }
    QNetworkRequest request(address);
    // Redirects are not followed, because only this address passed the check; a 302 reaches the
    // caller as an ordinary status.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    if (!range.isEmpty())
        request.setRawHeader("range", range);
    return start(m_net.get(request));
}

QFuture<BlobEnd> BlobStream::put(const QString &url, std::unique_ptr<QIODevice> body, qint64 length)
{
    const QUrl address(url);
    if (!ServiceConfig::isAllowedAddress(address)) {
        palvoLog(kBlobStreamLogTag, QStringLiteral("refused a transfer address: only https, or http to this computer"));
        return QtFuture::makeReadyFuture(BlobEnd::refused);
    }
    QNetworkRequest request(address);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/octet-stream"));
    request.setHeader(QNetworkRequest::ContentLengthHeader, length);
    // The reply gets the raw pointer first and becomes the body's parent right after, so deleting
    // the reply frees both.
    QNetworkReply *reply = m_net.put(request, body.get());
    body.release()->setParent(reply);
    connect(reply, &QNetworkReply::uploadProgress, this, [this](qint64 sent, qint64 total) {
        // Progress swaps the answer limit for the idle one. With the defaults, a PUT has 120 s
        // until its first progress and then 60 s after each report, the wait for the status
        // included.
        armTimer(m_limits.idleMs);
        if (onSent && sent > 0)
            onSent(sent, total);
    });
    return start(reply);
}

QFuture<BlobEnd> BlobStream::start(QNetworkReply *reply)
{
    m_reply = reply;
    m_promise = std::make_shared<QPromise<BlobEnd>>();
    m_promise->start();
    QFuture<BlobEnd> future = m_promise->future();
    armTimer(m_limits.answerMs);
    // Unlike the idle timer this one is never re-armed, so steady progress does not extend it.
    if (m_limits.totalMs > 0)
        m_total = m_clock.singleShot(usFromMs(m_limits.totalMs), [this] {
            stopReply(BlobEnd::timedOut);
        });
    connect(reply, &QNetworkReply::metaDataChanged, this, [this] {
        // The signal can fire more than once per reply; the flag keeps onHead to a single call.
        if (m_headSeen || !m_reply)
            return;
        const QVariant status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!status.isValid())
            return;
        m_headSeen = true;
        m_head.status = status.toInt();
        const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid())
            m_head.contentLength = length.toLongLong();
        m_head.contentRange = m_reply->rawHeader("content-range");
        armTimer(m_limits.idleMs);
        if (onHead && !onHead(m_head)) {
            stopReply(BlobEnd::stopped);
        }
    });
    connect(reply, &QNetworkReply::readyRead, this, [this] { readSome(); });
    // A reply deleted with its network manager (its owner disposed) never finishes.
    connect(reply, &QObject::destroyed, this, [this] {
        // Cleared first, so finish() does not touch a reply that is being destroyed.
        m_reply = nullptr;
        finish(BlobEnd::stopped);
    });
    connect(reply, &QNetworkReply::finished, this, [this] {
        if (!m_reply)
            return;
        // The last bytes can arrive together with the end, so they are drained before the length
        // is judged.
        if (!m_done)
            readSome();
        // Completing now would drop the unread bytes and count the body as short; resumeReading()
        // completes it once they are read.
        if (m_paused && m_reply && m_reply->bytesAvailable() > 0) {
            m_endWaits = true;
            return;
        }
        complete();
    });
    return future;
}

void BlobStream::complete()
{
    if (!m_reply)
        return;
    // Transport errors (a connection cut mid-body too) fail; an HTTP error status is an answer.
    // A body shorter than its announced length is a cut as well: the network layer
    // may take a connection the sender closed early for the end of the body.
    const QNetworkReply::NetworkError error = m_reply->error();
    // Qt numbers its transport errors below ContentAccessDenied, so a 404 counts as complete while
    // a closed connection fails. With 1000 bytes announced and 600 read, the transfer fails even
    // if Qt reports no error.
    const bool failed = (error != QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied)
                        || !m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()
                        || (m_head.contentLength && m_received < *m_head.contentLength);
    if (!m_headSeen) {
        m_head.status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        m_headSeen = true;
    }
    // Deleted later because this can run inside the reply's own finished signal.
    m_reply->deleteLater();
    m_reply = nullptr;
    finish(failed ? BlobEnd::failed : BlobEnd::complete);
}

void BlobStream::setPaused(bool paused)
{
    if (m_paused == paused)
        return;
    m_paused = paused;
    if (m_done)
        return;
    if (paused) {
        // Once this buffer is full Qt stops reading the socket, and TCP flow control then holds
        // the sender back.
        if (m_reply)
            m_reply->setReadBufferSize(kPausedReadBuffer);
        m_idle.reset(); // the wait is ours, not the sender's
        return;
    }
    // Zero means an unlimited buffer to Qt.
    if (m_reply)
        m_reply->setReadBufferSize(0);
    armTimer(m_limits.idleMs);
    // Not inside the caller: it may be writing what the last chunk brought.
    QMetaObject::invokeMethod(this, [this] { resumeReading(); }, Qt::QueuedConnection);
}

void BlobStream::resumeReading()
{
    // The call was queued, so the transfer may have been paused again or ended since.
    if (m_paused || m_done)
        return;
    readSome();
    // onChunk may have paused again during the read; the end then keeps waiting for the next
    // resume.
    if (m_endWaits && !m_paused && !m_done && m_reply && m_reply->bytesAvailable() == 0)
        complete();
}

void BlobStream::readSome()
{
    if (!m_reply || m_done)
        return;
    // Every condition is tested again each round because onChunk may pause or abort from inside.
    // Reads are capped so that a pause takes effect between pieces: 600 KiB waiting comes as 256,
    // 256 and 88.
    while (m_reply && !m_done && !m_paused && m_reply->bytesAvailable() > 0) {
        const QByteArray chunk = m_reply->read(256 * 1024);
        if (chunk.isEmpty())
            break;
        m_received += chunk.size();
        armTimer(m_limits.idleMs);
        if (!onChunk) {
            m_body += chunk;
            continue;
        }
        if (!onChunk(chunk)) {
            // onChunk may have called abort() itself, which leaves no reply to stop.
            if (m_reply)
                stopReply(BlobEnd::stopped);
            return;
        }
    }
}

void BlobStream::armTimer(int ms)
{
    if (m_done)
        return;
    // One slot holds both the answer and the idle limit, so arming either replaces the one before.
    m_idle = m_clock.singleShot(usFromMs(ms), [this] {
        stopReply(BlobEnd::timedOut);
    });
}

void BlobStream::abort() { stopReply(BlobEnd::stopped); }

void BlobStream::stopReply(BlobEnd end)
{
    if (QNetworkReply *reply = m_reply) {
        m_reply = nullptr;
        // abort() emits finished at once, so the signals are cut first; otherwise complete() would
        // run and settle the transfer with the wrong end.
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
    finish(end);
}

void BlobStream::finish(BlobEnd end)
{
    // The first end wins: a timeout followed by an abort stays timedOut.
    if (m_done)
        return;
    m_done = true;
    if (m_reply)
        m_reply->disconnect(this);
    // Timers are dropped later: this may run inside one of their callbacks.
    m_clock.post([idle = std::shared_ptr<ClockTimer>(std::move(m_idle)),
                  total = std::shared_ptr<ClockTimer>(std::move(m_total))] {});
    if (m_promise) {
        // Resolved last, since a continuation on the future may run right here and must find the
        // state settled.
        m_promise->addResult(end);
        m_promise->finish();
    }
}
