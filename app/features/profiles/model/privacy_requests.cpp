/*
 * Posts the deletion requests and reduces each answer to success or failure by its status, logging
 * failures. deleteProfile() hands the result back as a future, while deleteAccount() reports
 * through a callback and then signs out.
 */
#include "privacy_requests.h"

#include "core/log.h"

#include <QJsonObject>

namespace {
constexpr char kPrivacyRequestsLogTag[] = "Privacy";

bool succeeded(const PalvoResponse &r, const QString &what)
{
    if (!r.isSuccess())
        palvoLog(kPrivacyRequestsLogTag, QStringLiteral("%1 failed: status %2").arg(what).arg(r.status));
    return r.isSuccess();
}
} // namespace

QString PrivacyRequests::address(const QString &path) const
{
    // `path` starts with a slash, so trailing ones on the base are cut to avoid a doubled slash in
    // the address.
    QString base = m_base.toString();
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base + path;
}

QFuture<bool> PrivacyRequests::deleteProfile(const QString &cloudProfileId)
{
    // The continuation has no context object and needs none, as it uses nothing of this object.
    return m_auth.apiWithToken()
        ->postJson(address(QStringLiteral("/api/privacy/delete-profile")),
                   QJsonObject{{QStringLiteral("profileId"), cloudProfileId}})
        .then([](const PalvoResponse &r) { return succeeded(r, QStringLiteral("deleting a profile's data")); });
}

void PrivacyRequests::deleteAccount(std::function<void(bool ok)> answered)
{
    // Captured in place of `this`, so this object may be gone when the answer comes.
    AuthRepository &auth = m_auth;
    // Bound to the repository, not the asker: a deleted account must not stay
    // signed in because the page was left meanwhile.
    auth.apiWithToken()
        ->postJson(address(QStringLiteral("/api/privacy/delete-account")))
        .then(&auth, [&auth, answered = std::move(answered)](const PalvoResponse &r) {
            const bool ok = succeeded(r, QStringLiteral("deleting the account's data"));
            if (answered)
                answered(ok);
            // After a failure the device stays signed in and keeps its local data.
            if (ok) {
                palvoLog(kPrivacyRequestsLogTag, QStringLiteral("account deleted; signing out with local data"));
                auth.signOut(true);
            }
        });
}
