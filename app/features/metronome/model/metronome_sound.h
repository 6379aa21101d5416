#pragma once

#include "core/scope/scope.h"

#include <QList>
#include <QObject>
#include <QString>

#include <cstdint>

class AppLocalizations;

// The closed list of click sounds, in code order: the value is the code the click
// engine receives; the name is what the "metronome_sound" setting stores.
#include "features/settings/model/setting_enums.h" // MetronomeSound: the settings' own list

namespace MetronomeSounds {

QList<MetronomeSound> all();
inline std::uint8_t code(MetronomeSound sound) { return static_cast<std::uint8_t>(sound); }
QString name(MetronomeSound sound);
// Exact, case-sensitive match of a value name; anything else is `mechanical`.
MetronomeSound fromDb(const QString &text);
// The sound's label in the catalogue's language.
QString label(MetronomeSound sound, const AppLocalizations &l10n);

} // namespace MetronomeSounds

// The sound currently chosen; `mechanical` until start-up reads the setting.
// UI thread only.
class MetronomeSoundHolder : public QObject
{
    Q_OBJECT

public:
    MetronomeSound value() const { return m_value; }
    void set(MetronomeSound sound)
    {
        if (sound == m_value)
            return;
        m_value = sound;
        Q_EMIT changed(sound);
    }

Q_SIGNALS:
    void changed(MetronomeSound sound);

private:
    MetronomeSound m_value = MetronomeSound::mechanical;
};

class AppDatabase;

// Start-up: sets the holder from the "metronome_sound" setting once it is read.
void readMetronomeSoundSetting(AppDatabase &db, MetronomeSoundHolder &holder);

inline const Provider<MetronomeSoundHolder> metronomeSoundProvider{
    [](Scope &) { return std::make_unique<MetronomeSoundHolder>(); }};
