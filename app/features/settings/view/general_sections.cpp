/*
 * Builds the settings cards and wires them both ways to the values behind them. Card signals start
 * a write or a lock request, while changes published by the settings map or a state object come
 * back through a changed signal and redraw the card. The two sync switches and the start-up
 * profile switch work on rows of the shared map; the others work on state objects. When a write or
 * request fails, the card is put back to the value still in force. The lambdas hold the
 * repositories and states by reference, so these must outlive the cards.
 */
#include "general_sections.h"

#include "features/settings/model/edit_lock.h"
#include "features/settings/model/settings_repository.h"
#include "features/settings/model/settings_state.h"

#include "core/widgets/message_bar.h"
#include "core/i18n/l10n.h"
#include "core/labels/label_modes.h"

#include <QPointer>
#include <QVBoxLayout>

// Looks the row up by the key's name and leaves the reading to the key itself. A missing row is
// passed on as nullopt, not as an empty text, so that read() can tell "never stored" from "stored
// but empty".
bool settingsFlag(const QMap<QString, QString> &settings, const SettingKey<bool> &setting)
{
    const auto it = settings.constFind(setting.name());
    return setting.read(it == settings.constEnd() ? std::nullopt : std::optional<QString>(*it));
}

namespace {

// A switch over one row of the settings map: it shows the stored value, again
// after every write to the table, and a flip stores the new one.
SwitchCard *mapSwitch(AllSettings &all, const SettingKey<bool> &setting, SwitchCard::Describe describe,
                      std::function<SettingsRepository::Set(bool)> write, const QString &name, QWidget *parent)
{
    // The first value comes from the map as it is now, so the card is right before any changed
    // signal arrives.
    auto *card = new SwitchCard(std::move(describe), settingsFlag(all.value(), setting), parent);
    card->setObjectName(name);
    // The key is captured by value because the connection lives on after this function's reference
    // parameter has gone. The signal carries the whole map, so the card reads its own row out of
    // it again whichever row was written.
    QObject::connect(&all, &AllSettings::changed, card,
                     [card, setting](const QMap<QString, QString> &map) { card->setValue(settingsFlag(map, setting)); });
    // The key's name and the write function move into the lambda, since flips come long after this
    // call returned. The card is the context object, so the connection ends with it.
    QObject::connect(card, &SwitchCard::flipped, card, [card, key = setting.name(), write = std::move(write)](bool on) {
        write(on).then(card, [card, key, on](const DbStatus &status) {
            // A flip has two outcomes, so the former value is simply the opposite: flipping off to
            // on gives on = true, and a failed write sets the card back to false. After a
            // successful write nothing is done here; the new value arrives through the map's
            // changed signal.
            if (!writeStored(card, "Settings", key, status))
                card->setValue(!on); // the stored value stays
        });
    });
    return card;
}

} // namespace

// Stacks two independent switches in one box. Each writes its own row, so a failed write of one
// leaves the other as it is.
QWidget *makeSyncSection(AllSettings &all, SettingsRepository &settings, QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(mapSwitch(
        all, SettingKeys::videoFileSyncEnabled,
        [](const AppLocalizations &t, bool) {
            // The flag is unused in this look: text and icon are the same on and off, unlike the
            // cards below that pick them by state.
            return SwitchLook{t.st112(), t.st111(), std::nullopt, CardIcon{PalvoIcon::cloudUpload, std::nullopt}};
        },
        [&settings](bool on) { return settings.setVideoFileSyncEnabled(on); }, QStringLiteral("videoFileSyncSwitch"),
        box));
    column->addWidget(mapSwitch(
        all, SettingKeys::recordingSyncEnabled,
        [](const AppLocalizations &t, bool) {
            return SwitchLook{t.rm11(), t.rm10(), std::nullopt, CardIcon{PalvoIcon::camera, std::nullopt}};
        },
        [&settings](bool on) { return settings.setRecordingSyncEnabled(on); }, QStringLiteral("recordingSyncSwitch"),
        box));
    return box;
}

// The mode is changed through the kiosk object and not through a repository, so the card both
// starts from and follows that object.
SwitchCard *makeKioskSection(KioskModeState &kiosk, QWidget *parent)
{
    auto *card = new SwitchCard(
        [](const AppLocalizations &t, bool on) {
            return SwitchLook{t.st109(), on ? t.st108() : t.st107(), SettingsColors::forState(on),
                              CardIcon{on ? PalvoLineIcon::fullscreenExit : PalvoLineIcon::fullscreen,
                                       SettingsColors::forState(on)}};
        },
        kiosk.isOn(), parent);
    card->setObjectName(QStringLiteral("kioskSwitch"));
    QObject::connect(&kiosk, &KioskMode::changed, card, &SwitchCard::setValue);
    QObject::connect(card, &SwitchCard::flipped, card, [card, &kiosk](bool on) {
        // The callback is handed to change() without a context object that would cancel it with
        // the card. The QPointer covers that case: once the card is gone the result is dropped
        // before writeStored needs a widget.
        kiosk.change(on, [card = QPointer<SwitchCard>(card), &kiosk](const DbStatus &status) {
            // On failure the card asks the kiosk object for its state instead of assuming the
            // opposite of the flip.
            if (card && !writeStored(card.data(), "Settings", SettingKeys::kioskMode.name(), status))
                card->setValue(kiosk.isOn()); // the stored value stays
        });
    });
    return card;
}

// Shares mapSwitch with the sync switches, so a failed write turns it back in the same way; only
// the look differs, with text, colour and icon chosen by state.
SwitchCard *makeProfileAtStartupSection(AllSettings &all, SettingsRepository &settings, QWidget *parent)
{
    return mapSwitch(
        all, SettingKeys::profileAutoSelect,
        [](const AppLocalizations &t, bool on) {
            return SwitchLook{t.st105(), on ? t.st104() : t.st103(), SettingsColors::forState(on),
                              CardIcon{on ? PalvoIcon::person : PalvoIcon::group, SettingsColors::forState(on)}};
        },
        [&settings](bool on) { return settings.setProfileAutoSelect(on); }, QStringLiteral("profileAutoSelectSwitch"),
        parent);
}

SwitchCard *makeAnimationSection(AnimationsEnabledState &animations, SettingsRepository &settings, QWidget *parent)
{
    auto *card = new SwitchCard(
        [](const AppLocalizations &t, bool on) {
            return SwitchLook{t.st101(), on ? t.st100() : t.st99(), SettingsColors::forState(on),
                              on ? CardIcon{PalvoIcon::sparkle, SettingsColors::gold}
                                 : CardIcon{PalvoIcon::dimSun, SettingsColors::off}};
        },
        animations.value(), parent);
    card->setObjectName(QStringLiteral("animationSwitch"));
    QObject::connect(&animations, &AnimationsSetting::changed, card, &SwitchCard::setValue);
    // Stored first: the switch and every view follow only a stored value.
    QObject::connect(card, &SwitchCard::flipped, card, [card, &animations, &settings](bool on) {
        // The shared state is set only in the success branch, with the value captured at the flip.
        // On failure the state was never touched, so its value is still the right one to put back
        // on the card.
        settings.setAnimationsEnabled(on).then(card, [card, &animations, on](const DbStatus &status) {
            if (writeStored(card, "Settings", SettingKeys::animationsEnabled.name(), status))
                animations.set(on);
            else
                card->setValue(animations.value());
        });
    });
    return card;
}

// On means locked, and the unlocked state is the one drawn in warning colours. The card stores
// nothing itself: a flip is only a request, which may have to wait for the PIN prompt.
SwitchCard *makeKidModeSwitch(EditLockNotifier &lock, PinPrompt &pin, QWidget *parent)
{
    auto *card = new SwitchCard(
        [](const AppLocalizations &t, bool on) {
            return SwitchLook{t.st94(), on ? t.st93() : t.st92(), on ? SettingsColors::on : SettingsColors::warnText,
                              CardIcon{on ? PalvoIcon::lock : PalvoIcon::unlock, on ? SettingsColors::on : SettingsColors::warn}};
        },
        lock.isLocked(), parent);
    card->setObjectName(QStringLiteral("kidModeSwitch"));
    QObject::connect(&lock, &EditLock::changed, card, &SwitchCard::setValue);
    QObject::connect(card, &SwitchCard::flipped, card, [card, &lock, &pin](bool on) {
        // The answer may come after a dialog, by which time the settings page can have closed, so
        // the card is held weakly and checked before use.
        QPointer<SwitchCard> self(card);
        requestEditLock(card, lock, pin, on, [self, &lock](bool changed) {
            // A refused request leaves the lock unchanged, so the card is set back from it. An
            // accepted one needs nothing here, as the card is connected to the lock's changed
            // signal.
            if (self && !changed)
                self->setValue(lock.isLocked());
        });
    });
    return card;
}

// Two rows stand for one flag, their ids being false and true; the chosen id comes back as a
// QVariant and is turned into the flag again.
ChoiceCard *makeDisplayModeSection(AdultModeState &adult, SettingsRepository &settings, QWidget *parent)
{
    auto *card = new ChoiceCard(
        [](const AppLocalizations &t) {
            return QList<ChoiceRow>{{false, t.st90(), t.st89()}, {true, t.st88(), t.st87()}};
        },
        adult.value(), parent);
    card->setObjectName(QStringLiteral("displayModeChoice"));
    QObject::connect(&adult, &AdultModeState::changed, card, [card](bool on) { card->setValue(on); });
    QObject::connect(card, &ChoiceCard::chosen, card, [card, &adult, &settings](const QVariant &value) {
        const bool on = value.toBool();
        // Same order as the animation switch: write the row, then set the state, so a failed write
        // never reaches the state's other listeners.
        settings.setAdultMode(on).then(card, [card, &adult, on](const DbStatus &status) {
            if (writeStored(card, "Settings", SettingKeys::adultMode.name(), status))
                adult.set(on);
            else
                card->setValue(adult.value());
        });
    });
    return card;
}

ChoiceCard *makeReadingAidSection(RubyModeState &ruby, SettingsRepository &settings, QWidget *parent)
{
    auto *card = new ChoiceCard(
        [](const AppLocalizations &t) {
            // The row ids are the enum values as ints, the form used in both directions: the card
            // is set with int(mode), and a choice is cast back to RubyMode. That cast checks
            // nothing, so an id added here must be a real enumerator.
            return QList<ChoiceRow>{{int(RubyMode::kanjiWithRuby), t.st84(), t.st83()},
                                    {int(RubyMode::hiraganaOnly), t.st82(), t.st81()},
                                    {int(RubyMode::kanjiOnly), t.st80(), t.st79()}};
        },
        int(ruby.value()), parent);
    card->setObjectName(QStringLiteral("readingAidChoice"));
    QObject::connect(&ruby, &RubyModeState::changed, card, [card](RubyMode mode) { card->setValue(int(mode)); });
    QObject::connect(card, &ChoiceCard::chosen, card, [card, &ruby, &settings](const QVariant &value) {
        const auto mode = RubyMode(value.toInt());
        settings.setRubyMode(mode).then(card, [card, &ruby, mode](const DbStatus &status) {
            if (writeStored(card, "Settings", SettingKeys::rubyMode.name(), status))
                ruby.set(mode);
            else
                card->setValue(int(ruby.value()));
        });
    });
    return card;
}
