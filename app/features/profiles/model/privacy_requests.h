#pragma once

#include "core/network/palvo_api.h"
#include "core/scope/scope.h"
#include "features/auth/model/auth_repository.h"

#include <QFuture>
#include <QString>
#include <QUrl>

#include <functional>

// The service's deletion requests of the privacy section, signed with the
// device's token (a 401 runs the session-expired hook). Only the status is
// read: 2xx is success; a failure is logged here. UI thread.
class PrivacyRequests
{
public:
    PrivacyRequests(AuthRepository &auth, QUrl serviceBase) : m_auth(auth), m_base(std::move(serviceBase)) {}

    QFuture<bool> deleteProfile(const QString &cloudProfileId);
    // `answered` runs first; after a success the device signs out with its
    // local data, even when whoever asked has gone meanwhile.
    void deleteAccount(std::function<void(bool ok)> answered);

private:
    QString address(const QString &path) const;

    AuthRepository &m_auth;
    QUrl m_base;
};

inline const Provider<PrivacyRequests> privacyRequestsProvider{[](Scope &scope) {
    return std::make_unique<PrivacyRequests>(scope.get(authRepositoryProvider), QUrl(ApiConfig::baseUrl()));
}};
