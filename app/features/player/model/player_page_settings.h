#pragma once

#include "features/settings/model/settings_repository.h"

#include <QMap>
#include <QString>

// The stored voice settings the wake attention is made from.
struct WakeSettings
{
    int duckPercent = SettingKeys::voiceDuckVolumePercent.fallback;
    int restoreSeconds = SettingKeys::voiceDuckSeconds.fallback;
    bool pauseOnWake = SettingKeys::voicePauseOnWake.fallback;
};

// The stored settings the player page starts from, taken from every row of the
// settings table at once; a row missing or unreadable keeps its default.
struct PlayerPageSettings
{
    AutoHideMode autoHideMode = SettingKeys::autoHideMode.fallback;
    int autoHideSeconds = SettingKeys::autoHideSeconds.fallback;
    bool sidePanelOpen = SettingKeys::playerSidePanelOpen.fallback;
    WakeSettings wake;

    static PlayerPageSettings from(const QMap<QString, QString> &rows);
};
