#pragma once

#include "core/time/clock.h"
#include "features/voice/model/voice_state.h"
#include "voice_help_pieces.h"

class PalvoLineIconView;
class QFrame;
class QLabel;
class VoiceLevelBar;

// The live view of what the microphone hears and what was recognised, shown
// in place of the cards while testing. Changes its lines in place.
class VoiceTestPanel : public TintedBox
{
    Q_OBJECT
public:
    VoiceTestPanel(Clock &clock, QWidget *parent = nullptr);
    void showState(const VoiceState &state, const VoiceLocaleConfig &config);
    VoiceIconView *levelIcon() const { return m_levelIcon; }
    VoiceLevelBar *levelBar() const { return m_bar; }
    VoiceIconView *resultIcon() const { return m_heardIcon; }
    QFrame *divider() const { return m_divider; }
    // Which lines show, as one number: a change asks the dialog to fit again.
    int shape() const;

private:
    VoiceIconView *m_levelIcon;
    VoiceLevelBar *m_bar;
    QLabel *m_level;
    QLabel *m_hint;
    QLabel *m_stop;
    QWidget *m_result;
    QFrame *m_divider;
    VoiceIconView *m_heardIcon;
    QLabel *m_heard;
    PalvoLineIconView *m_matchMark;
    VoiceMatchChip *m_chip;
    QLabel *m_noMatch;
    QLabel *m_prompt;
};
