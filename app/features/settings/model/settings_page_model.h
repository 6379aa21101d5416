#pragma once

#include "settings_repository.h"

#include <QList>
#include <QMap>
#include <QString>

#include <optional>

class AppLocalizations;

// The settings page's sections in list order.
enum class SettingsSection {
    header,
    account,
    sync,
    kiosk,
    profileAtStartup,
    animation,
    metronomeLook,
    metronomeSound,
    kidMode,
    displayMode,
    privacy,
    displayLanguage,
    readingAid,
    practice,
    voice,
};

struct SettingsSectionInputs
{
    bool hasReadingAid = false;   // the resolved interface language is Japanese
    bool adultMode = false;
    bool voiceAvailable = false;
};

// Display mode only with reading aids; reading aid only then and with adult mode
// off; the voice sections only while the voice feature is available.
QList<SettingsSection> settingsSections(const SettingsSectionInputs &inputs);

// The daily goal: minutes below an hour, else hours, or hours and minutes.
QString formatGoalMinutes(const AppLocalizations &t, qint64 seconds);

// A whole number with an optional sign, surrounding white space ignored.
std::optional<qint64> parseWholeNumber(const QString &text);

// The number the setting stores for a typed `n` (n x `scale`, minutes as seconds),
// when it fits the setting's int; none otherwise, so it never wraps into another value.
std::optional<int> storedSettingNumber(qint64 n, qint64 scale = 1);

// A stored number read tolerantly: missing or not whole gives the default.
qint64 wholeNumberOr(const std::optional<QString> &stored, qint64 fallback);
// A number of the settings map read so: missing or not whole gives its default.
qint64 settingsNumber(const QMap<QString, QString> &settings, const SettingKey<int> &setting);

// The encouraging message shown: the stored text, or the built-in one when empty.
QString congratsShown(const AppLocalizations &t, const std::optional<QString> &stored);

// The seconds row of the auto-hide card shows unless the mode is "off".
bool autoHideShowsSeconds(const std::optional<QString> &storedMode);

// The message bar after a manual update check: empty for true (the dialog was
// shown); otherwise the result text and, when there is one, the status line.
QString updateCheckMessage(const AppLocalizations &t, std::optional<bool> result,
                           const std::optional<QString> &statusLine);
