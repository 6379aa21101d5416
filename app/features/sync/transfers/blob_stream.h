#pragma once

// Plain HTTP transfers to the service's signed addresses: never the API
// client, so they carry no authorization header. Only addresses
// ServiceConfig::isAllowedAddress accepts are opened. Time limits run on the
// injected clock. UI thread.

#include <QByteArray>
#include <QFuture>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QPromise>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class Clock;
class ClockTimer;
class QIODevice;
class QNetworkReply;

struct BlobHead
{
    int status = 0;
    std::optional<qint64> contentLength;
    QByteArray contentRange;
};

// How a transfer ended.
enum class BlobEnd { complete, stopped, timedOut, failed, refused };

class BlobStream : public QObject
{
public:
    struct Limits
    {
        int answerMs = 120'000; // until the status line
        int idleMs = 60'000;    // between body chunks (and for an upload, progress)
        int totalMs = 0;        // whole request; 0: none
    };

    BlobStream(QNetworkAccessManager &net, Clock &clock, Limits limits);
    ~BlobStream() override;

    // Called once with the status; false aborts the transfer (it ends `stopped`).
    std::function<bool(const BlobHead &)> onHead;
    // Each chunk of the body; false stops reading (it ends `stopped`).
    std::function<bool(const QByteArray &)> onChunk;
    // For a PUT: bytes handed over so far.
    std::function<void(qint64 sent, qint64 total)> onSent;

    QFuture<BlobEnd> get(const QString &url, const QByteArray &range = {});
    // The body lives as long as the reply: the network stack may still read it
    // after an abort, until the reply itself is gone.
    QFuture<BlobEnd> put(const QString &url, std::unique_ptr<QIODevice> body, qint64 length);
    // The answer's status once known (0 when none came).
    int status() const { return m_head.status; }
    const BlobHead &head() const { return m_head; }
    // The whole body, for small answers when no onChunk is set.
    const QByteArray &body() const { return m_body; }
    // Ends a running transfer as `stopped`.
    void abort();
    // While paused no chunk is handed on and the reply takes little more from
    // the network, so the sender slows down too; the idle limit waits. Bytes
    // that came stay for the resume, an end that came waits for them.
    void setPaused(bool paused);
    bool isPaused() const { return m_paused; }

private:
    QFuture<BlobEnd> start(QNetworkReply *reply);
    void armTimer(int ms);
    void finish(BlobEnd end);
    void stopReply(BlobEnd end);
    void readSome();
    void resumeReading();
    void complete();

    QNetworkAccessManager &m_net;
    Clock &m_clock;
    Limits m_limits;
    QPointer<QNetworkReply> m_reply;
    std::unique_ptr<ClockTimer> m_idle;
    std::unique_ptr<ClockTimer> m_total;
    std::shared_ptr<QPromise<BlobEnd>> m_promise;
    BlobHead m_head;
    bool m_headSeen = false;
    bool m_done = false;
    bool m_paused = false;
    bool m_endWaits = false; // finished while paused with bytes unread
    qint64 m_received = 0;   // body bytes read, to hold against the announced length
    QByteArray m_body;
};
