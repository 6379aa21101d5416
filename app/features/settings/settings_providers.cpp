#include "settings_providers.h"

#include "core/log.h"

QFuture<QString> SettingsAppLocaleStore::getAppLocale()
{
    return m_settings.getAppLocale().then([](const DbResult<QString> &tag) {
        if (tag.ok())
            return tag.value();
        palvoLog("Settings", QStringLiteral("read failed (app_locale): ") + tag.error().message);
        return QStringLiteral("system");
    });
}

QFuture<void> SettingsAppLocaleStore::setAppLocale(const QString &tag)
{
    return m_settings.setAppLocale(tag).then(
        [](const DbStatus &status) { logWriteResult(QStringLiteral("app_locale"), status); });
}
