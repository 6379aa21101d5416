#pragma once

#include "setting_enums.h"
#include "settings_repository.h"

#include "core/i18n/app_locale_info.h"
#include "core/widgets/kit_services.h"

#include <QMap>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class AppDatabase;
class AppLocalizations;
class LocaleController;
class QueryWatchBase;
class WindowService;
template<typename T>
class QueryWatch;

// The state mirrors: the current value of settings that views follow at once.
// Whoever changes such a setting sets the mirror and stores the row. UI thread.

class BoolState : public QObject
{
    Q_OBJECT
public:
    explicit BoolState(bool initial, QObject *parent = nullptr) : QObject(parent), m_value(initial) {}
    bool value() const { return m_value; }
    void set(bool value);
Q_SIGNALS:
    void changed(bool value);

private:
    bool m_value;
};

// The device's age band, set at start-up from the stored one and by the age sheet.
class AgeBandState : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    AgeBand value() const { return m_value; }
    void set(AgeBand band);
Q_SIGNALS:
    void changed(AgeBand band);

private:
    AgeBand m_value = SettingKeys::ageBand.fallback;
};

// Also the kit's animations flag.
class AnimationsEnabledState : public AnimationsSetting
{
    Q_OBJECT
public:
    using AnimationsSetting::AnimationsSetting;
    bool animationsEnabled() const override { return m_value; }
    bool value() const { return m_value; }
    void set(bool enabled);

private:
    bool m_value = SettingKeys::animationsEnabled.fallback;
};

class MetronomeVisualModeState : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    MetronomeVisualMode value() const { return m_value; }
    void set(MetronomeVisualMode mode);
Q_SIGNALS:
    void changed(MetronomeVisualMode mode);

private:
    MetronomeVisualMode m_value = SettingKeys::metronomeVisualMode.fallback;
};

// Kiosk mode: the mirror, its row and the window's full screen.
class KioskModeState : public KioskMode
{
    Q_OBJECT
public:
    // `window` may be null (no window yet, tests of the state alone).
    KioskModeState(SettingsRepository &settings, WindowService *window, QObject *parent = nullptr);

    bool isOn() const override { return m_on; }
    void setState(bool on) override;
    void store(bool on, StoreDone done) override;

    // Every change of kiosk mode, in this order and without a PIN: the row, then
    // the mirror and the window's full screen. A refused store changes neither;
    // it is logged and handed to `done`.
    void change(bool on, StoreDone done = {});

private:
    SettingsRepository &m_settings;
    QPointer<WindowService> m_window;
    bool m_on = SettingKeys::kioskMode.fallback;
};

// Every row of `app_settings`, again after each write to the table.
class AllSettings : public QObject
{
    Q_OBJECT
public:
    explicit AllSettings(AppDatabase &db, QObject *parent = nullptr);
    ~AllSettings() override;
    bool hasValue() const { return m_hasValue; }
    const QMap<QString, QString> &value() const { return m_value; }
    // The failure of the last read, until a read succeeds again.
    const std::optional<QString> &error() const { return m_error; }
Q_SIGNALS:
    void changed(const QMap<QString, QString> &settings);
    void failed(const QString &error);

private:
    std::unique_ptr<QueryWatch<QList<QVariantMap>>> m_watch;
    QMap<QString, QString> m_value;
    bool m_hasValue = false;
    std::optional<QString> m_error;
};

// The interface language in effect, following the language choice.
class ResolvedLocale : public QObject
{
    Q_OBJECT
public:
    explicit ResolvedLocale(LocaleController &locale, QObject *parent = nullptr);
    const AppLocaleInfo &value() const { return m_value; }
Q_SIGNALS:
    void changed(const AppLocaleInfo &info);

private:
    AppLocaleInfo m_value;
};

// Voice control is offered only while the interface is Japanese.
class VoiceFeatureAvailability : public QObject
{
    Q_OBJECT
public:
    explicit VoiceFeatureAvailability(ResolvedLocale &locale, QObject *parent = nullptr);
    bool value() const { return m_value; }
    static bool availableFor(const AppLocaleInfo &info);
Q_SIGNALS:
    void changed(bool available);

private:
    bool m_value = false;
};

// The localized name of a metronome look.
QString metronomeVisualLabel(const AppLocalizations &texts, MetronomeVisualMode mode);
