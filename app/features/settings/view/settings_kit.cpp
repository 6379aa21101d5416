#include "settings_kit.h"

#include "features/settings/model/edit_lock.h"
#include "kid_lock.h"
#include "features/settings/settings_providers.h"

#include "core/log.h"

namespace {
constexpr char kSettingsKitLogTag[] = "Settings";
} // namespace

void SettingsHelpSeenStore::getHelpSeen(const QString &key, std::function<void(bool seen)> done)
{
    m_settings.getHelpSeen(key).then(this, [key, done = std::move(done)](const DbResult<bool> &seen) {
        if (!seen.ok())
            palvoLog(kSettingsKitLogTag, QStringLiteral("read failed (") + key + QStringLiteral("): ") + seen.error().message);
        if (done)
            done(seen.ok() && seen.value());
    });
}

void SettingsHelpSeenStore::setHelpSeen(const QString &key, StoreDone done)
{
    m_settings.setHelpSeen(key).then(this, [key, done = std::move(done)](const DbStatus &status) {
        logWriteResult(key, status);
        if (done)
            done(status.ok() ? QString() : status.error().message);
    });
}

inline const Provider<SettingsHelpSeenStore> helpSeenStoreProvider{
    [](Scope &s) { return std::make_unique<SettingsHelpSeenStore>(s.get(settingsRepositoryProvider)); }};

void installSettingsKitServices(QWidget *root, Scope &scope)
{
    installKitServices(root, KitServices{
                                 .animations = &scope.get(animationsEnabledProvider),
                                 .editLock = &scope.get(editLockedProvider),
                                 .pinPrompt = &scope.get(pinPromptProvider),
                                 .kiosk = &scope.get(kioskModeProvider),
                                 .helpSeen = &scope.get(helpSeenStoreProvider),
                             });
}
