#pragma once

#include "palvo_response.h"
#include "request_coordinator.h"

#include <QFuture>
#include <QJsonObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class ApiNetwork;
class ApiTransport;

struct ApiClientOptions
{
    // Longest silence of the connection (waiting for the status line or in the
    // middle of the body) before the request counts as failed.
    int inactivityTimeoutMs = 30'000;
    Clock *clock = nullptr; // the request queue's; none: the process's own
    // The connections shared with the thread's other clients; none: the client's own.
    std::shared_ptr<ApiNetwork> network;
};

// Sends JSON requests to the web service through its own queue. Never raises on
// transport trouble: no answer is status 0. Make one client per operation and
// drop it afterwards; a request still running when it is dropped completes.
// Clients given one `ApiNetwork` share its kept connections.
// UI thread.
class PalvoApiClient
{
public:
    using TokenGetter = std::function<std::optional<QString>()>;
    using UnauthorizedHook = std::function<QFuture<void>()>;

    explicit PalvoApiClient(TokenGetter token = {}, UnauthorizedHook onUnauthorized = {},
                            ApiClientOptions options = {});
    ~PalvoApiClient();
    PalvoApiClient(const PalvoApiClient &) = delete;
    PalvoApiClient &operator=(const PalvoApiClient &) = delete;

    // May wait for its family's gap and share the answer of another GET of its family.
    QFuture<PalvoResponse> getJson(const QString &url, const RequestHeaders &headers = {});
    // In call order, one at a time; without a body "{}" is sent.
    QFuture<PalvoResponse> postJson(const QString &url, const std::optional<QJsonObject> &body = std::nullopt);
    // A ready JSON text, sent unchanged.
    QFuture<PalvoResponse> postText(const QString &url, const QByteArray &text);

    // Raises std::invalid_argument for an address the program cannot have meant.
    static void checkAddress(const QString &url);

private:
    QFuture<PalvoResponse> refusedUnlessAllowed(const QByteArray &method, const QString &url, bool *allowed) const;

    std::shared_ptr<ApiTransport> m_transport;
    std::shared_ptr<RequestCoordinator<PalvoResponse>> m_coordinator;
};
