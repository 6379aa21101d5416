/*
 * Sends the account and device requests and logs the ones that fail. Each method asks the
 * repository for a client at the moment of the call, so the request carries the token current
 * then, and passes the pending answer through one shared logging step.
 */
#include "device_requests.h"

#include "core/log.h"
#include "core/network/palvo_api.h"

#include <QJsonObject>

namespace {
constexpr char kDeviceRequestsLogTag[] = "Devices";
// Sent as "ttlSec": 600 seconds, so ten minutes.
constexpr int kPairingTtlSeconds = 600;

QFuture<PalvoResponse> logged(QFuture<PalvoResponse> answer, const QString &what)
{
    // The response is returned unchanged after logging, so callers still have to check the status
    // themselves.
    return answer.then([what](const PalvoResponse &r) {
        if (!r.isSuccess())
            palvoLog(kDeviceRequestsLogTag, QStringLiteral("%1 failed: status %2").arg(what).arg(r.status));
        return r;
    });
}
} // namespace

QFuture<PalvoResponse> DeviceRequests::accountDetails()
{
    return logged(m_auth.apiWithToken()->getJson(ApiConfig::baseUrl() + QStringLiteral("/api/auth/me")),
                  QStringLiteral("account details"));
}

QFuture<PalvoResponse> DeviceRequests::revoke(const QString &deviceUid)
{
    return logged(m_auth.apiWithToken()->postJson(PalvoApi::deviceRevoke(deviceUid)), QStringLiteral("removing a device"));
}

QFuture<PalvoResponse> DeviceRequests::issuePairingCode()
{
    return logged(m_auth.apiWithToken()->postJson(ApiConfig::baseUrl() + QStringLiteral("/api/pairings"),
                                                  QJsonObject{{QStringLiteral("ttlSec"), kPairingTtlSeconds}}),
                  QStringLiteral("issuing a pairing code"));
}
