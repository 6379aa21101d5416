#pragma once

#include "core/db/account_db.h"
#include "core/network/palvo_api_client.h"
#include "core/scope/scope.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

class Preferences;
class SecretStore;
class StandardFolders;

// What the account session works on: the device's preferences, folders and
// secret store, the stable device id, and how its clients behave.
class AuthContext
{
public:
    using DeviceIdSource = std::function<std::optional<QString>()>;

    AuthContext(Preferences &preferences, StandardFolders &folders, SecretStore &secrets,
                DeviceIdSource deviceId = defaultDeviceId(), ApiClientOptions clientOptions = {});
    ~AuthContext();

    // The registered platform services with the system secret store.
    static std::unique_ptr<AuthContext> fromPlatform();
    static DeviceIdSource defaultDeviceId();

    AccountEnv account() const { return AccountEnv{m_preferences, m_folders, m_secrets}; }
    Preferences &preferences() const { return m_preferences; }
    std::optional<QString> deviceId() const { return m_deviceId ? m_deviceId() : std::nullopt; }
    const ApiClientOptions &clientOptions() const { return m_clientOptions; }

private:
    Preferences &m_preferences;
    StandardFolders &m_folders;
    SecretStore &m_secrets;
    DeviceIdSource m_deviceId;
    ApiClientOptions m_clientOptions;
    std::unique_ptr<SecretStore> m_ownedSecrets;
};

inline const Provider<AuthContext> authContextProvider{[](Scope &) { return AuthContext::fromPlatform(); }};
