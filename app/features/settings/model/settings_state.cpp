/*
 * Keeps live values in memory for the interface and signals when they change. The simple states
 * are set from outside, the kiosk mode is stored before it takes effect, and AllSettings follows a
 * database watch. Locale changes run down a chain: LocaleController feeds ResolvedLocale, which
 * feeds VoiceFeatureAvailability, and each link passes on only a real change.
 */
#include "settings_state.h"

#include "settings_repository.h"

#include "core/db/app_database.h"
#include "core/i18n/locale_controller.h"
#include "core/log.h"
#include "core/platform/window_service.h"
#include "l10n/app_localizations.h"

namespace {
constexpr char kSettingsStateLogTag[] = "Settings";
} // namespace

// An equal value is dropped without a signal, so a handler that sets the same value again cannot
// loop. The field is assigned before the signal, so handlers that read the state see the new
// value.
void AgeBandState::set(AgeBand band)
{
    if (band == m_value)
        return;
    m_value = band;
    Q_EMIT changed(band);
}

void BoolState::set(bool value)
{
    if (value == m_value)
        return;
    m_value = value;
    Q_EMIT changed(value);
}

void AnimationsEnabledState::set(bool enabled)
{
    if (enabled == m_value)
        return;
    m_value = enabled;
    Q_EMIT changed(enabled);
}

void MetronomeVisualModeState::set(MetronomeVisualMode mode)
{
    if (mode == m_value)
        return;
    m_value = mode;
    Q_EMIT changed(mode);
}

KioskModeState::KioskModeState(SettingsRepository &settings, WindowService *window, QObject *parent)
    : KioskMode(parent), m_settings(settings), m_window(window)
{
}

// Changes only the value in memory and signals it; storing and the window are left to the callers.
void KioskModeState::setState(bool on)
{
    if (on == m_on)
        return;
    m_on = on;
    Q_EMIT changed(on);
}

void KioskModeState::store(bool on, StoreDone done)
{
    // With `this` as context the callback runs on this object's thread, where state and window may
    // be touched. `done` may be empty.
    m_settings.setKioskMode(on).then(this, [done = std::move(done)](const DbStatus &status) {
        if (done)
            done(status);
    });
}

void KioskModeState::change(bool on, StoreDone done)
{
    // The store comes first: state and full screen follow only a successful write, so a failed one
    // leaves both as they were. `done` runs last in either case and finds the state already
    // updated.
    store(on, [this, on, done = std::move(done)](const DbStatus &status) {
        if (logWriteResult(SettingKeys::kioskMode.name(), status)) {
            setState(on);
            if (m_window)
                m_window->setFullScreen(on);
        }
        if (done)
            done(status);
    });
}

AllSettings::AllSettings(AppDatabase &db, QObject *parent) : QObject(parent)
{
    m_watch = db.watchCustom(QStringLiteral("SELECT key, value FROM app_settings"), {},
                             {QStringLiteral("app_settings")});
    // The map is built afresh from all rows, so a key whose row was deleted disappears. A good
    // result also clears an earlier error.
    connect(m_watch.get(), &QueryWatchBase::changed, this, [this] {
        QMap<QString, QString> settings;
        for (const QVariantMap &row : m_watch->value())
            settings.insert(row.value(QStringLiteral("key")).toString(), row.value(QStringLiteral("value")).toString());
        m_value = settings;
        m_hasValue = true;
        m_error.reset();
        Q_EMIT changed(m_value);
    });
    // The last map and m_hasValue are kept, so readers still have the earlier settings beside the
    // error.
    connect(m_watch.get(), &QueryWatchBase::failed, this, [this](const DbError &error) {
        palvoLog(kSettingsStateLogTag, QStringLiteral("settings watch failed: ") + error.message);
        m_error = error.message;
        Q_EMIT failed(error.message);
    });
}

AllSettings::~AllSettings() = default;

// The starting value is taken directly from the controller and is not signalled; readers must
// fetch it once themselves.
ResolvedLocale::ResolvedLocale(LocaleController &locale, QObject *parent)
    : QObject(parent), m_value(locale.state().resolved)
{
    connect(&locale, &LocaleController::changed, this, [this](const LocaleController::State &state) {
        // The controller's state holds more than the resolved locale, so a change elsewhere in it
        // stops here.
        if (state.resolved == m_value)
            return;
        m_value = state.resolved;
        Q_EMIT changed(m_value);
    });
}

VoiceFeatureAvailability::VoiceFeatureAvailability(ResolvedLocale &locale, QObject *parent)
    : QObject(parent), m_value(availableFor(locale.value()))
{
    connect(&locale, &ResolvedLocale::changed, this, [this](const AppLocaleInfo &info) {
        const bool available = availableFor(info);
        if (available == m_value)
            return;
        m_value = available;
        Q_EMIT changed(available);
    });
}

bool VoiceFeatureAvailability::availableFor(const AppLocaleInfo &info)
{
    // Both conditions must hold: a voice-capable locale in another language gives false.
    return info.voiceCapable && info.locale.canonical().language == QLatin1String("ja");
}

QString metronomeVisualLabel(const AppLocalizations &texts, MetronomeVisualMode mode)
{
    switch (mode) {
    case MetronomeVisualMode::analog:
        return texts.st26();
    case MetronomeVisualMode::hidden:
        return texts.st24();
    case MetronomeVisualMode::digital:
        // Leaves the switch for the shared return, so a value outside the enumerators also gets
        // the digital label.
        break;
    }
    return texts.st25();
}
