#pragma once

#include "core/icons/palvo_icon.h"
#include "features/voice/model/voice_commands.h"
#include "features/voice/model/voice_locales.h"
#include "features/voice/model/voice_state.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// What the voice help and its test panel show, apart from the widgets.

// One command card: its icon (a Material name and the icon drawn for it), the
// main phrase and the other accepted phrases.
struct VoiceCard
{
    QString iconName;
    PalvoIcon icon = PalvoIcon::mic;
    // Drawn instead of `icon` in the cards, where the round icon would show as a blot.
    std::optional<PalvoLineIcon> line;
    QString phrase;
    QStringList aliases;
};

struct VoiceCardGroup
{
    QString key;
    QColor colour;
    QList<VoiceCommand> commands;
};

// The groups in screen order.
const QList<VoiceCardGroup> &voiceCardGroups();
// The card of a command in the active language.
VoiceCard voiceCard(VoiceCommand command, const VoiceLocaleConfig &config);
// The text naming a recognised command in the test panel.
QString voiceCommandLabel(VoiceCommand command, const VoiceLocaleConfig &config);
// The first phrase a command tip teaches for a command; none when it has none.
std::optional<QString> voiceTipPhrase(VoiceCommand command, const VoiceLocaleConfig &config);

// The test panel's lines for a state; each text empty when its line is absent.
struct VoiceTestLines
{
    bool soundPresent = false;
    double fill = 0;      // the meter, 0 to 1
    QString levelText;    // "3.5 dB" or "-- dB"
    enum class Hint { none, tooQuiet, noAudio } hint = Hint::none;
    enum class Stop { none, error, off } stop = Stop::none;
    bool result = false;  // the recognised text and its command
    bool prompt = false;
};
VoiceTestLines voiceTestLines(const VoiceState &state);
