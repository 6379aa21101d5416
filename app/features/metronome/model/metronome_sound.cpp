#include "metronome_sound.h"

#include "core/db/app_database.h"
#include "core/log.h"
#include "l10n/app_localizations.h"

#include <array>

namespace MetronomeSounds {

namespace {
struct Entry
{
    MetronomeSound sound;
    const char *name;
    QString (AppLocalizations::*label)() const;
};
const std::array<Entry, 5> kSounds{{
    {MetronomeSound::mechanical, "mechanical", &AppLocalizations::snd1},
    {MetronomeSound::electronic, "electronic", &AppLocalizations::snd2},
    {MetronomeSound::woodBlock, "woodBlock", &AppLocalizations::snd3},
    {MetronomeSound::kidsBell, "kidsBell", &AppLocalizations::snd4},
    {MetronomeSound::kidsBoing, "kidsBoing", &AppLocalizations::snd5},
}};
} // namespace

QList<MetronomeSound> all()
{
    QList<MetronomeSound> out;
    for (const Entry &e : kSounds)
        out << e.sound;
    return out;
}

QString name(MetronomeSound sound) { return QString::fromLatin1(kSounds[code(sound)].name); }

MetronomeSound fromDb(const QString &text)
{
    for (const Entry &e : kSounds)
        if (text == QLatin1String(e.name))
            return e.sound;
    return MetronomeSound::mechanical;
}

QString label(MetronomeSound sound, const AppLocalizations &l10n) { return (l10n.*kSounds[code(sound)].label)(); }

} // namespace MetronomeSounds

void readMetronomeSoundSetting(AppDatabase &db, MetronomeSoundHolder &holder)
{
    db.getSetting(QStringLiteral("metronome_sound")).then(&holder, [&holder](const DbResult<std::optional<QString>> &r) {
        if (!r.ok())
            return palvoLog("Player", QStringLiteral("metronome sound read failed: ") + r.error().message);
        holder.set(MetronomeSounds::fromDb(r.value().value_or(QString())));
    });
}
