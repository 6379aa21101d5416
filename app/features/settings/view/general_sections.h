#pragma once

#include "settings_cards.h"

#include "features/settings/model/settings_repository.h"

class AdultModeState;
class AllSettings;
class AnimationsEnabledState;
class EditLockNotifier;
class KioskModeState;
class PinPrompt;
class RubyModeState;

// The settings page's general sections, each the content under its title. Every
// control writes at once and shows the value its source publishes. UI thread.

// Video file sync and share recordings (both on while their row is missing).
QWidget *makeSyncSection(AllSettings &all, SettingsRepository &settings, QWidget *parent);

// Kiosk mode: the kiosk change (mirror, row, full screen), no PIN.
SwitchCard *makeKioskSection(KioskModeState &kiosk, QWidget *parent);

// Pick the last profile at start-up (off while the row is missing).
SwitchCard *makeProfileAtStartupSection(AllSettings &all, SettingsRepository &settings, QWidget *parent);

// Playful movement: the mirror first, then the row.
SwitchCard *makeAnimationSection(AnimationsEnabledState &animations, SettingsRepository &settings, QWidget *parent);

// The edit lock: unlocking asks for the PIN first; a refused unlock keeps it on.
SwitchCard *makeKidModeSwitch(EditLockNotifier &lock, PinPrompt &pin, QWidget *parent);

// For kids / for grown-ups (Japanese interface).
ChoiceCard *makeDisplayModeSection(AdultModeState &adult, SettingsRepository &settings, QWidget *parent);

// Kanji with furigana, hiragana only, kanji only (Japanese interface, kids' mode).
ChoiceCard *makeReadingAidSection(RubyModeState &ruby, SettingsRepository &settings, QWidget *parent);

// A flag of the map: the exact text "true" is on; a missing row gives its default.
bool settingsFlag(const QMap<QString, QString> &settings, const SettingKey<bool> &setting);
