/*
 * Turns calls into HTTP requests and their replies into PalvoResponse values. PalvoApiClient
 * checks the address and hands the request to its coordinator, which calls ApiTransport::send();
 * the reply's finished signal later completes the promise behind the returned future. Transport
 * failures and refused addresses come out as status 0, while a malformed address throws at the
 * call. The transport is held by shared pointers in the queue and in each running reply, not by
 * the client alone.
 */
#include "palvo_api_client.h"

#include "api_network.h"

#include "core/config/service_config.h"
#include "core/errors.h"
#include "core/log.h"

#include <QJsonDocument>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPromise>
#include <QStringDecoder>
#include <QUrl>

#include <stdexcept>

namespace {
constexpr char kPalvoApiClientLogTag[] = "PalvoApiClient";

// Errors that Qt derives from an HTTP status: the answer itself came.
bool isAnswerError(QNetworkReply::NetworkError error)
{
    // Qt's codes here are its own, not HTTP statuses: 404 becomes ContentNotFoundError (203), 500
    // becomes InternalServerError (401), and 400 becomes ProtocolInvalidOperationError. Timeouts
    // and lost connections have low codes and are no answer.
    const int code = int(error);
    return error == QNetworkReply::NoError || (code >= 201 && code <= 299) || (code >= 401 && code <= 499)
           || error == QNetworkReply::ProtocolInvalidOperationError;
}

// A charset the decoder knows wins, then UTF-8 for JSON, then Latin-1 for the rest, including a
// missing content type. For `text/html; charset="utf-8"` the second part loses its eight-character
// prefix and then its quotes, leaving utf-8. An unknown charset falls through to the defaults.
QString decodeBody(const QByteArray &bytes, const QString &contentType)
{
    const QStringList parts = contentType.split(QLatin1Char(';'));
    const QString mime = parts.value(0).trimmed().toLower();
    for (int i = 1; i < parts.size(); ++i) {
        const QString param = parts.at(i).trimmed();
        if (!param.startsWith(QLatin1String("charset="), Qt::CaseInsensitive))
            continue;
        QString name = param.mid(8).trimmed();
        if (name.size() >= 2 && name.startsWith(QLatin1Char('"')) && name.endsWith(QLatin1Char('"')))
            name = name.mid(1, name.size() - 2);
        QStringDecoder decoder(name.toLatin1().constData());
        if (decoder.isValid())
            return decoder.decode(bytes);
    }
    if (mime == QLatin1String("application/json"))
        return QString::fromUtf8(bytes);
    return QString::fromLatin1(bytes);
}

// Removes every spelling of the name before appending, so a header is never sent twice with
// different case.
void replaceHeader(RequestHeaders &headers, const QByteArray &name, const QByteArray &value)
{
    for (auto it = headers.begin(); it != headers.end();) {
        if (it->first.compare(name, Qt::CaseInsensitive) == 0)
            it = headers.erase(it);
        else
            ++it;
    }
    headers.append({name, value});
}

QFuture<PalvoResponse> ready(const PalvoResponse &response) { return QtFuture::makeReadyFuture(response); }
} // namespace

// The one part that talks to the network. Shared by the client and its queue,
// so a request outlives a dropped client.
class ApiTransport : public std::enable_shared_from_this<ApiTransport>
{
public:
    ApiTransport(PalvoApiClient::TokenGetter token, PalvoApiClient::UnauthorizedHook onUnauthorized, int timeoutMs,
                 std::shared_ptr<ApiNetwork> network)
        : m_token(std::move(token)), m_onUnauthorized(std::move(onUnauthorized)), m_timeoutMs(timeoutMs),
          m_network(network ? std::move(network) : std::make_shared<ApiNetwork>())
    {
    }

    // Must run on an object owned by a shared_ptr, because of shared_from_this(). Later headers
    // win: defaults first, then the caller's, then the token.
    QFuture<PalvoResponse> send(const QByteArray &method, const QString &url, const std::optional<QByteArray> &body,
                                const RequestHeaders &extra)
    {
        RequestHeaders headers{{"content-type", "application/json"}, {"accept", "application/json"}};
        for (const auto &[name, value] : extra)
            replaceHeader(headers, name.toLower(), value);
        // Asked at sending time, so a request that waited in the queue carries the current token.
        // An empty token counts as none.
        const QString token = m_token ? m_token().value_or(QString()) : QString();
        if (!token.isEmpty())
            replaceHeader(headers, "authorization", "Bearer " + token.toUtf8());

        QNetworkRequest request(QUrl(url, QUrl::StrictMode));
        request.setTransferTimeout(m_timeoutMs);
        // A redirect elsewhere could lead past the address rules.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
        for (const auto &[name, value] : headers)
            request.setRawHeader(name, value);

        QByteArray payload;
        // Methods other than GET and HEAD carry a body even when none was given: a bare POST sends
        // "{}".
        const bool sendsBody = body.has_value() || (method != "GET" && method != "HEAD");
        if (sendsBody)
            payload = body.value_or(QByteArrayLiteral("{}"));

        QNetworkReply *reply = m_network->send(request, method, sendsBody ? &payload : nullptr);
        auto promise = std::make_shared<QPromise<PalvoResponse>>();
        promise->start();
        // The captured `self` keeps the transport alive until the reply finishes. deleteLater()
        // waits for the event loop, so the reply can still be read in finished().
        QObject::connect(reply, &QNetworkReply::finished, reply,
                         [self = shared_from_this(), reply, promise, method, url] {
                             reply->deleteLater();
                             self->finished(reply, promise, method, url);
                         });
        return promise->future();
    }

private:
    using PromisePtr = std::shared_ptr<QPromise<PalvoResponse>>;

    void finished(QNetworkReply *reply, const PromisePtr &promise, const QByteArray &method, const QString &url)
    {
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // Both are needed: a connection lost in mid-body can leave status 200 with an error, and
        // such a partial body must not pass as an answer.
        if (!status.isValid() || !isAnswerError(reply->error())) {
            fail(promise, method, url, reply->errorString());
            return;
        }
        PalvoResponse response;
        response.status = status.toInt();
        for (const auto &[name, value] : reply->rawHeaderPairs()) {
            const QString key = QString::fromLatin1(name).toLower();
            const QString text = QString::fromLatin1(value);
            // Names differing only in case share one key, and repeated ones are joined: "a" and
            // "b" become "a, b".
            auto it = response.headers.find(key);
            if (it == response.headers.end())
                response.headers.insert(key, text);
            else
                it.value() += QLatin1String(", ") + text;
        }
        response.body = decodeBody(reply->readAll(), response.headers.value(QStringLiteral("content-type")));
        // Any answer ends the row of failures, even a 500.
        m_failures = 0;
        if (response.status != 401 || !m_onUnauthorized) {
            promise->addResult(response);
            promise->finish();
            return;
        }
        QFuture<void> hook;
        try {
            hook = m_onUnauthorized();
        } catch (const std::exception &e) {
            // A hook that throws directly takes the same path as one whose future fails, so both
            // are logged below.
            hook = QtFuture::makeExceptionalFuture<void>(std::make_exception_ptr(std::runtime_error(e.what())));
        }
        // then() may only be attached to a valid future.
        if (!hook.isValid())
            hook = QtFuture::makeReadyFuture();
        // A failing hook is logged; the caller still gets the 401 it was sent.
        hook.then([promise, response](QFuture<void> done) {
                try {
                    // Already finished here, so this does not block; it rethrows the hook's stored
                    // exception.
                    done.waitForFinished();
                } catch (...) {
                    palvoLog(kPalvoApiClientLogTag, QStringLiteral("onUnauthorized failed: ") + errorText(std::current_exception()));
                }
                promise->addResult(response);
                promise->finish();
            })
            .onCanceled([promise, response] {
                // A cancelled hook skips then(). Without this branch the promise would be dropped
                // and the caller's future cancelled instead of yielding the 401.
                promise->addResult(response);
                promise->finish();
            });
    }

    void fail(const PromisePtr &promise, const QByteArray &method, const QString &url, const QString &error)
    {
        palvoLog(kPalvoApiClientLogTag, QString::fromLatin1(method) + QLatin1Char(' ') + url + QLatin1String(" failed: ") + error);
        // Failures 1 and 2 are only counted; the third renews the connections and starts again
        // from 0. With an answer in between, as in fail, fail, answer, fail, the count is back at
        // 1.
        if (++m_failures >= 3) {
            m_failures = 0;
            palvoLog(kPalvoApiClientLogTag, QStringLiteral("3 回続けて失敗。接続を掴み直す"));
            m_network->renew();
        }
        promise->addResult(PalvoResponse{});
        promise->finish();
    }

    PalvoApiClient::TokenGetter m_token;
    PalvoApiClient::UnauthorizedHook m_onUnauthorized;
    int m_timeoutMs;
    std::shared_ptr<ApiNetwork> m_network; // renewed after three failures in a row of this client
    int m_failures = 0;
};

PalvoApiClient::PalvoApiClient(TokenGetter token, UnauthorizedHook onUnauthorized, ApiClientOptions options)
    : m_transport(std::make_shared<ApiTransport>(std::move(token), std::move(onUnauthorized),
                                                 options.inactivityTimeoutMs, options.network))
{
    // The function captures the transport and not `this`, so queued requests can still be sent
    // after the client is destroyed.
    m_coordinator = RequestCoordinator<PalvoResponse>::create(
        [transport = m_transport](const QByteArray &method, const QString &url, const std::optional<QByteArray> &body,
                                  const RequestHeaders &headers) { return transport->send(method, url, body, headers); },
        options.clock ? *options.clock : QtClock::process());
}

PalvoApiClient::~PalvoApiClient() = default;

// "/api/x" throws because it is relative. Whether a well-formed address may be used is a separate
// question, settled in refusedUnlessAllowed().
void PalvoApiClient::checkAddress(const QString &url)
{
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid() || parsed.isRelative())
        throw std::invalid_argument("not an address: " + url.toStdString());
}

// The returned future is the status 0 answer in both cases; callers must look at `allowed` to know
// whether to use it. Throws before setting `allowed` when the address is malformed.
QFuture<PalvoResponse> PalvoApiClient::refusedUnlessAllowed(const QByteArray &method, const QString &url,
                                                            bool *allowed) const
{
    checkAddress(url);
    *allowed = ServiceConfig::isAllowedAddress(QUrl(url));
    if (!*allowed)
        palvoLog(kPalvoApiClientLogTag, QString::fromLatin1(method) + QLatin1Char(' ') + url
                              + QLatin1String(" refused: only https, or http to this computer"));
    return ready(PalvoResponse{});
}

QFuture<PalvoResponse> PalvoApiClient::getJson(const QString &url, const RequestHeaders &headers)
{
    bool allowed = false;
    QFuture<PalvoResponse> refused = refusedUnlessAllowed("GET", url, &allowed);
    return allowed ? m_coordinator->get(url, headers) : refused;
}

QFuture<PalvoResponse> PalvoApiClient::postJson(const QString &url, const std::optional<QJsonObject> &body)
{
    bool allowed = false;
    QFuture<PalvoResponse> refused = refusedUnlessAllowed("POST", url, &allowed);
    if (!allowed)
        return refused;
    // An absent body stays absent here and becomes "{}" only in ApiTransport::send().
    return m_coordinator->write(url, body ? std::optional(QJsonDocument(*body).toJson(QJsonDocument::Compact))
                                          : std::nullopt);
}

QFuture<PalvoResponse> PalvoApiClient::postText(const QString &url, const QByteArray &text)
{
    bool allowed = false;
    QFuture<PalvoResponse> refused = refusedUnlessAllowed("POST", url, &allowed);
    // The text is not parsed, so whatever is passed goes out labelled as JSON.
    return allowed ? m_coordinator->write(url, text) : refused;
}
