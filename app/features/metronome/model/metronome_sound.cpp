/*
 * Lists the click sounds and ties each to its label, its setting text and the stored choice. Names
 * go through the setting's own definition, so the table here holds only labels; at start-up the
 * stored value flows from the database into the holder.
 */
#include "metronome_sound.h"

#include "features/settings/model/settings_repository.h"

#include "core/db/app_database.h"
#include "core/log.h"
#include "l10n/app_localizations.h"

#include <array>

namespace MetronomeSounds {

namespace {
struct Entry
{
    MetronomeSound sound;
    QString (AppLocalizations::*label)() const;
};
// label() indexes by code(sound), so a row's position must equal its sound's value.
const std::array<Entry, 5> kSounds{{
    {MetronomeSound::mechanical, &AppLocalizations::snd1},
    {MetronomeSound::electronic, &AppLocalizations::snd2},
    {MetronomeSound::woodBlock, &AppLocalizations::snd3},
    {MetronomeSound::kidsBell, &AppLocalizations::snd4},
    {MetronomeSound::kidsBoing, &AppLocalizations::snd5},
}};
} // namespace

QList<MetronomeSound> all()
{
    QList<MetronomeSound> out;
    for (const Entry &e : kSounds)
        out << e.sound;
    return out;
}

QString name(MetronomeSound sound) { return SettingKeys::metronomeSound.text(sound); }

MetronomeSound fromDb(const QString &text) { return SettingKeys::metronomeSound.read(text); }

QString label(MetronomeSound sound, const AppLocalizations &l10n) { return (l10n.*kSounds[code(sound)].label)(); }

} // namespace MetronomeSounds

void readMetronomeSoundSetting(AppDatabase &db, MetronomeSoundHolder &holder)
{
    const auto &setting = SettingKeys::metronomeSound;
    // The holder is the continuation's context, so the continuation is dropped if the holder dies
    // first. A failed read leaves the holder's value alone.
    db.getSetting(setting.name()).then(&holder, [&holder, setting](const DbResult<std::optional<QString>> &r) {
        if (!r.ok())
            return palvoLog("Player", QStringLiteral("metronome sound read failed: ") + r.error().message);
        holder.set(setting.read(r.value()));
    });
}
