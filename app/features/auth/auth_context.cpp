/*
 * Bundles the device services and client options that account code needs. It refers to the
 * preferences, folders and secret store without owning them, so they must outlive it; the one
 * exception is the secret store that fromPlatform() makes.
 */
#include "auth_context.h"

#include "core/network/api_network.h"
#include "core/platform/platform.h"
#include "core/platform/secret_store.h"
#include "core/platform/windows_routines.h"

AuthContext::AuthContext(Preferences &preferences, StandardFolders &folders, SecretStore &secrets,
                         DeviceIdSource deviceId, ApiClientOptions clientOptions)
    : m_preferences(preferences), m_folders(folders), m_secrets(secrets), m_deviceId(std::move(deviceId)),
      m_clientOptions(std::move(clientOptions))
{
    // Every operation makes its own client; they all send over one kept connection.
    if (!m_clientOptions.network)
        m_clientOptions.network = std::make_shared<ApiNetwork>();
}

AuthContext::~AuthContext() = default;

AuthContext::DeviceIdSource AuthContext::defaultDeviceId() { return [] { return StableDeviceId::get(); }; }

std::unique_ptr<AuthContext> AuthContext::fromPlatform()
{
    auto secrets = std::make_unique<SystemSecretStore>(SystemSecretStore::defaultFilePath(Platform::folders()));
    auto context = std::make_unique<AuthContext>(Platform::preferences(), Platform::folders(), *secrets);
    // The constructor has already taken a reference to the store. Moving the pointer hands over
    // ownership but leaves the store at its address, so that reference stays valid.
    context->m_ownedSecrets = std::move(secrets);
    return context;
}
