#pragma once

#include "core/network/palvo_response.h"
#include "core/scope/scope.h"
#include "features/auth/model/auth_repository.h"

#include <QFuture>
#include <QString>

// The service's requests of the devices page, signed with the device's token
// (a 401 runs the session-expired hook). Only the status and the body come
// back; a failure is logged here. UI thread.
class DeviceRequests
{
public:
    explicit DeviceRequests(AuthRepository &auth) : m_auth(auth) {}

    QFuture<PalvoResponse> accountDetails();                 // "devices": the device entries
    QFuture<PalvoResponse> revoke(const QString &deviceUid); // status only
    QFuture<PalvoResponse> issuePairingCode();               // "code"

private:
    AuthRepository &m_auth;
};

inline const Provider<DeviceRequests> deviceRequestsProvider{
    [](Scope &scope) { return std::make_unique<DeviceRequests>(scope.get(authRepositoryProvider)); }};
