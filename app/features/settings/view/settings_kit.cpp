/*
 * Forwards help-seen reads and writes to the settings repository and logs a failed read or a
 * write's status before calling back.
 */
#include "settings_kit.h"

#include "features/settings/model/settings_repository.h"

#include "core/log.h"

namespace {
constexpr char kSettingsKitLogTag[] = "Settings";
} // namespace

void SettingsHelpSeenStore::getHelpSeen(const QString &key, std::function<void(bool seen)> done)
{
    m_settings.getHelpSeen(key).then(this, [key, done = std::move(done)](const DbResult<bool> &seen) {
        if (!seen.ok())
            palvoLog(kSettingsKitLogTag, QStringLiteral("read failed (") + key + QStringLiteral("): ") + seen.error().message);
        // ok() is tested first, so value() is read only from a successful result; an empty done is
        // allowed.
        if (done)
            done(seen.ok() && seen.value());
    });
}

void SettingsHelpSeenStore::setHelpSeen(const QString &key, StoreDone done)
{
    m_settings.setHelpSeen(key).then(this, [key, done = std::move(done)](const DbStatus &status) {
        logWriteResult(key, status);
        if (done)
            done(status);
    });
}
