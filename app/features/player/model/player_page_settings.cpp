/*
 * Turns the settings table's key-to-text rows into typed page settings, looking each one up by its
 * own key.
 */
#include "player_page_settings.h"

#include <optional>

namespace {

std::optional<QString> storedRow(const QMap<QString, QString> &rows, const char *key)
{
    // A missing row gives nullopt, which stays distinct from a row stored with empty text.
    const auto it = rows.constFind(QString::fromLatin1(key));
    return it == rows.constEnd() ? std::nullopt : std::optional<QString>(*it);
}

} // namespace

PlayerPageSettings PlayerPageSettings::from(const QMap<QString, QString> &rows)
{
    namespace K = SettingKeys;
    PlayerPageSettings s;
    // Generic because the settings differ in value type.
    const auto read = [&rows](const auto &setting) { return setting.read(storedRow(rows, setting.key)); };
    s.autoHideMode = read(K::autoHideMode);
    s.autoHideSeconds = read(K::autoHideSeconds);
    s.sidePanelOpen = read(K::playerSidePanelOpen);
    s.wake.duckPercent = read(K::voiceDuckVolumePercent);
    s.wake.restoreSeconds = read(K::voiceDuckSeconds);
    s.wake.pauseOnWake = read(K::voicePauseOnWake);
    return s;
}
