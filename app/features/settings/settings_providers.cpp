#include "settings_providers.h"

#include "core/log.h"

namespace {
constexpr char kSettingsProvidersLogTag[] = "Settings";
} // namespace

QFuture<QString> SettingsAppLocaleStore::getAppLocale()
{
    return m_settings.getAppLocale().then([](const DbResult<QString> &tag) {
        if (tag.ok())
            return tag.value();
        palvoLog(kSettingsProvidersLogTag, QStringLiteral("read failed (app_locale): ") + tag.error().message);
        return QString(SettingKeys::appLocale.fallback);
    });
}

QFuture<void> SettingsAppLocaleStore::setAppLocale(const QString &tag)
{
    return m_settings.setAppLocale(tag).then(
        [](const DbStatus &status) { logWriteResult(QStringLiteral("app_locale"), status); });
}
