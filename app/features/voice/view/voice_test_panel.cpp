/*
 * Shows a running microphone test: the sound level, a hint or stop line, and the last phrase heard
 * with its match. The constructor creates each line once, and showState() then sets texts, colours
 * and visibility from a VoiceState. voiceTestLines() decides which lines apply, so this code holds
 * no thresholds of its own. After an update, shape() tells whether the set of visible lines
 * differs from before.
 */
#include "voice_test_panel.h"

#include "voice_help_motion.h"
#include "voice_help_style.h"

#include "core/i18n/l10n.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

// Members are initialised in the order the header declares them. m_result has to stay declared
// before the divider, icons, labels and chip that take it as their parent. The chip starts with
// the play command and no text until showState() gives it a matched command.
VoiceTestPanel::VoiceTestPanel(Clock &clock, QWidget *parent)
    : TintedBox(QColor(255, 255, 255, 8), QColor(255, 255, 255, 31), 16, parent),
      m_levelIcon(new VoiceIconView(QStringLiteral("mic_off"), PalvoIcon::micOff, 18, kVoiceHelpDimWhite, this)),
      m_bar(new VoiceLevelBar(clock, 0, this)), m_level(voiceHelpLabel(QString(), kVoiceHelpDim, this)),
      m_hint(voiceHelpLabel(QString(), kVoiceHelpDim, this)), m_stop(voiceHelpLabel(QString(), kVoiceHelpDim, this)),
      m_result(new QWidget(this)), m_divider(voiceHelpDivider(m_result)),
      m_heardIcon(new VoiceIconView(QStringLiteral("chat_bubble_outline"), PalvoIcon::note, 18, Qt::white, m_result)),
      m_heard(voiceHelpLabel(QString(), QString(), m_result)),
      m_matchMark(new PalvoLineIconView(PalvoLineIcon::check, 18, VoiceMatchChip::kGreen, m_result)),
      m_chip(new VoiceMatchChip(VoiceCommand::play, PalvoIcon::mic, QString(), m_result)),
      m_noMatch(voiceHelpLabel(QString(), kVoiceHelpRed, m_result)),
      m_prompt(voiceHelpLabel(QString(), kVoiceHelpDim, this))
{
    setObjectName(QStringLiteral("testPanel"));
    m_level->setObjectName(QStringLiteral("levelText"));
    // The bar takes the spare width of the row, so a wrapping label could be squeezed onto several
    // lines.
    m_level->setWordWrap(false);
    m_noMatch->setObjectName(QStringLiteral("noMatch"));
    m_heard->setObjectName(QStringLiteral("heardText"));
    auto *rows = new QVBoxLayout(this);
    rows->setContentsMargins(14, 12, 14, 12);
    auto *levelRow = new QHBoxLayout;
    levelRow->addWidget(m_levelIcon);
    levelRow->addWidget(m_bar, 1);
    levelRow->addWidget(m_level);
    rows->addLayout(levelRow);
    rows->addWidget(m_hint);
    rows->addWidget(m_stop);
    auto *result = new QVBoxLayout(m_result);
    result->setContentsMargins(0, 4, 0, 0);
    result->addWidget(m_divider);
    auto *heard = new QHBoxLayout;
    heard->addWidget(m_heardIcon);
    heard->addWidget(m_heard, 1);
    result->addLayout(heard);
    auto *match = new QHBoxLayout;
    match->addWidget(m_matchMark);
    match->addWidget(m_chip);
    match->addWidget(m_noMatch);
    match->addStretch();
    result->addLayout(match);
    rows->addWidget(m_result);
    rows->addWidget(m_prompt);
}

void VoiceTestPanel::showState(const VoiceState &state, const VoiceLocaleConfig &config)
{
    const AppLocalizations &t = l10n(this);
    const VoiceTestLines lines = voiceTestLines(state);
    if (lines.soundPresent)
        m_levelIcon->setIcon(QStringLiteral("graphic_eq"), PalvoIcon::volume, VoiceMatchChip::kGreen);
    else
        m_levelIcon->setIcon(QStringLiteral("mic_off"), PalvoIcon::micOff, kVoiceHelpDimWhite);
    m_bar->setFill(lines.fill);
    m_level->setText(lines.levelText);

    // A hidden line keeps its old text and style. That does no harm, because both are set again
    // whenever the line is shown.
    m_hint->setVisible(lines.hint != VoiceTestLines::Hint::none);
    if (lines.hint == VoiceTestLines::Hint::tooQuiet) {
        m_hint->setText(t.vh11());
        restyleVoiceHelpLabel(m_hint, QStringLiteral("color: orange;"));
    } else if (lines.hint == VoiceTestLines::Hint::noAudio) {
        m_hint->setText(t.vh10());
        restyleVoiceHelpLabel(m_hint, kVoiceHelpDim);
    }
    m_stop->setVisible(lines.stop != VoiceTestLines::Stop::none);
    if (lines.stop == VoiceTestLines::Stop::error) {
        // Dereferenced without a check: voiceTestLines() may report an error stop just while
        // lastError holds a value. The result block below relies on lastRawText in the same way.
        m_stop->setText(QStringLiteral("⚠ ") + *state.lastError);
        restyleVoiceHelpLabel(m_stop, kVoiceHelpRed);
    } else if (lines.stop == VoiceTestLines::Stop::off) {
        m_stop->setText(t.vh9());
        restyleVoiceHelpLabel(m_stop, kVoiceHelpDim);
    }
    m_result->setVisible(lines.result);
    if (lines.result) {
        m_heard->setText(QStringLiteral("「") + *state.lastRawText + QStringLiteral("」"));
        const std::optional<VoiceCommand> command = state.lastMatchedCommand;
        m_matchMark->setIcon(command ? PalvoLineIcon::check : PalvoLineIcon::close);
        m_matchMark->setColor(command ? VoiceMatchChip::kGreen : QColor(kVoiceHelpRedAccent));
        // The chip and the no-match text exclude each other, so the row shows one of them beside
        // the check or cross.
        m_chip->setVisible(command.has_value());
        m_noMatch->setVisible(!command);
        if (command)
            m_chip->setCommand(*command, voiceCard(*command, config).icon, voiceCommandLabel(*command, config));
        else
            m_noMatch->setText(t.vh7());
    }
    m_prompt->setVisible(lines.prompt);
    m_prompt->setText(t.vh8());
}

// Gives each line one bit: hint 1, stop 2, result 4, prompt 8, no match 16. A result without a
// match and with the other lines hidden gives 4 + 16 = 20. The numbers are meant for comparing
// with each other, so the order of the list matters only for keeping bits distinct.
int VoiceTestPanel::shape() const
{
    int bits = 0;
    int bit = 1;
    for (const QWidget *line : {static_cast<QWidget *>(m_hint), static_cast<QWidget *>(m_stop), m_result,
                                static_cast<QWidget *>(m_prompt), static_cast<QWidget *>(m_noMatch)}) {
        // isHidden() looks at the line's own flag. isVisible() would be false for all of them
        // while the panel or one of its parents is not on screen.
        if (!line->isHidden())
            bits |= bit;
        bit <<= 1;
    }
    return bits;
}
