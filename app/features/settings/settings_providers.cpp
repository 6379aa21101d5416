/*
 * Connects the language controller to the settings repository, turning database results into plain
 * values and log lines, and defines the two providers whose types the header only declares.
 */
#include "settings_providers.h"

#include "core/log.h"
#include "features/settings/view/kid_lock.h"
#include "features/settings/view/settings_kit.h"

namespace {
constexpr char kSettingsProvidersLogTag[] = "Settings";
} // namespace

QFuture<QString> SettingsAppLocaleStore::getAppLocale()
{
    return m_settings.getAppLocale().then([](const DbResult<QString> &tag) {
        if (tag.ok())
            return tag.value();
        // The caller sees no error: a failed read becomes the fallback tag, and the log keeps the
        // reason.
        palvoLog(kSettingsProvidersLogTag, QStringLiteral("read failed (app_locale): ") + tag.error().message);
        return QString(SettingKeys::appLocale.fallback);
    });
}

QFuture<void> SettingsAppLocaleStore::setAppLocale(const QString &tag)
{
    return m_settings.setAppLocale(tag).then(
        [](const DbStatus &status) { logWriteResult(SettingKeys::appLocale.name(), status); });
}

// Defined here because make_unique needs the complete type.
const Provider<KidLockPinPrompt> pinPromptProvider{
    [](Scope &s) { return std::make_unique<KidLockPinPrompt>(s.get(appDatabaseProvider)); }};

const Provider<SettingsHelpSeenStore> helpSeenStoreProvider{
    [](Scope &s) { return std::make_unique<SettingsHelpSeenStore>(s.get(settingsRepositoryProvider)); }};
