/*
 * Holds the click sounds in one fixed table that gives each its stored name and label key. Lookups
 * by sound index the table; the lookup by text searches it.
 */
#include "metronome_sound.h"

#include <array>

namespace MetronomeSounds {

namespace {
struct Entry
{
    MetronomeSound sound;
    const char *name;
    const char *labelKey;
};
// Row order must follow the sounds' codes, since name() and labelKey() use code(sound) as the
// index. After a name changes here, text stored under the old one reads as mechanical.
constexpr std::array<Entry, 5> kSounds{{
    {MetronomeSound::mechanical, "mechanical", "snd1"},
    {MetronomeSound::electronic, "electronic", "snd2"},
    {MetronomeSound::woodBlock, "woodBlock", "snd3"},
    {MetronomeSound::kidsBell, "kidsBell", "snd4"},
    {MetronomeSound::kidsBoing, "kidsBoing", "snd5"},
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

QString labelKey(MetronomeSound sound) { return QString::fromLatin1(kSounds[code(sound)].labelKey); }

} // namespace MetronomeSounds
