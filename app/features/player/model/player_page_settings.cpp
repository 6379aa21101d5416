#include "player_page_settings.h"

#include <optional>

namespace {

std::optional<QString> storedRow(const QMap<QString, QString> &rows, const char *key)
{
    const auto it = rows.constFind(QString::fromLatin1(key));
    return it == rows.constEnd() ? std::nullopt : std::optional<QString>(*it);
}

} // namespace

PlayerPageSettings PlayerPageSettings::from(const QMap<QString, QString> &rows)
{
    namespace K = SettingKeys;
    PlayerPageSettings s;
    s.autoHideMode = autoHideModeFromName(storedRow(rows, K::autoHideMode.key));
    s.autoHideSeconds = intFrom(storedRow(rows, K::autoHideSeconds.key), K::autoHideSeconds);
    s.sidePanelOpen = flagFrom(storedRow(rows, K::playerSidePanelOpen.key), K::playerSidePanelOpen);
    s.wake.duckPercent = intFrom(storedRow(rows, K::voiceDuckVolumePercent.key), K::voiceDuckVolumePercent);
    s.wake.restoreSeconds = intFrom(storedRow(rows, K::voiceDuckSeconds.key), K::voiceDuckSeconds);
    s.wake.pauseOnWake = flagFrom(storedRow(rows, K::voicePauseOnWake.key), K::voicePauseOnWake);
    return s;
}
