/*
 * Builds the voice help dialog and the small painted widgets inside it, and keeps them in step
 * with the voice recognizer. Recognizer changes enter through follow(), which compares each with
 * the last state, updates the parts that differ and ends in showParts(), where visibility is
 * decided and a new height requested. Clicks go the other way: they ask the recognizer or the
 * settings store for a change, and the switches settle on the resulting state. Test mode swaps the
 * command grid and the hint switches for the live test panel. The animations take their time from
 * one shared Clock.
 */
#include "voice_help_dialog.h"

#include "core/async/while_alive.h"
#include "voice_help_content.h"

#include "core/i18n/l10n.h"
#include "core/icons/icon_views.h"
#include "core/log.h"
#include "core/widgets/make_label.h"
#include "core/widgets/modal_barrier.h"
#include "core/widgets/toggles.h"
#include "features/settings/model/settings_repository.h"
#include "features/settings/model/settings_state.h"
#include "features/voice/model/voice_recognizer.h"

#include <QEasingCurve>
#include <QEvent>
#include <QFrame>
#include <QIcon>
#include <QPixmap>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace {

QLabel *label(const QString &text, const QString &style, QWidget *parent)
{
    return makeLabel(parent, text, {.style = style, .format = Qt::AutoText});
}

const QString kDim = QStringLiteral("color: rgba(255,255,255,0.6); font-size: 12px;");
const QString kRed = QStringLiteral("color: #FF5252; font-weight: bold;");

// The icon's shape filled with one colour.
void paintVoiceHelpIconIn(QPainter &p, const QRectF &box, PalvoIcon icon, const QColor &colour, qreal dpr)
{
    // Sized in device pixels so the mark stays sharp on dense screens: an 18 px box at a ratio of
    // 2 gets a 36 by 36 image, which the ratio set on the image still draws 18 px wide.
    QImage shape((box.size() * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
    shape.setDevicePixelRatio(dpr);
    // A new QImage holds undefined pixels, and SourceIn reads their alpha, so it has to be cleared
    // first.
    shape.fill(Qt::transparent);
    {
        QPainter s(&shape);
        const QRectF local(QPointF(0, 0), box.size());
        paintPalvoIcon(s, local, icon, true, false);
        // SourceIn keeps the fill only where the icon left alpha, so the icon's own colours are
        // lost and its soft edges stay.
        s.setCompositionMode(QPainter::CompositionMode_SourceIn);
        s.fillRect(local, colour);
    }
    p.drawImage(box.topLeft(), shape);
}

QColor mixVoiceHelpColours(const QColor &a, const QColor &b, double t)
{
    const auto mix = [t](float x, float y) { return x + (y - x) * float(t); };
    return QColor::fromRgbF(mix(a.redF(), b.redF()), mix(a.greenF(), b.greenF()), mix(a.blueF(), b.blueF()),
                            mix(a.alphaF(), b.alphaF()));
}

} // namespace

// With one alias or none no timer starts and the line stands still. With more, each step moves the
// index on, wrapping at the end (of three aliases, 2 is followed by 0), notes the time and starts
// a second timer that repaints about every 16 ms until the slide is over.
AliasMarquee::AliasMarquee(QStringList aliases, Clock &clock, QWidget *parent)
    : QWidget(parent), m_clock(clock), m_aliases(std::move(aliases))
{
    setObjectName(QStringLiteral("aliasLine"));
    setFixedHeight(kLineHeight);
    if (m_aliases.size() > 1)
        m_timer = clock.periodic(usFromMs(kStepMs), [this] {
            m_previous = m_index;
            m_index = (m_index + 1) % int(m_aliases.size());
            m_stepUs = m_clock.nowUs();
            m_stepped = true;
            // update() comes before the time check, so the tick that ends the slide still asks for
            // a repaint and the new alias comes to rest in its place. The reset is the callback's
            // last act because it drops the timer that is running it.
            m_frames = m_clock.periodic(usFromMs(16), [this] {
                update();
                if (m_clock.nowUs() - m_stepUs >= usFromMs(kSlideMs))
                    m_frames.reset();
            });
            update();
        });
}

// How far the new alias has come in, 0 to 1. Before the first step it is 1, so the first alias
// stands in place rather than sliding in when the card appears.
double AliasMarquee::slide() const
{
    if (!m_stepped)
        return 1;
    // The clamp holds the curve at its end between steps. Half-way through the slide the ease-out
    // gives 1 - 0.5 * 0.5 * 0.5 = 0.875, so seven eighths of the way is already covered.
    const double t = std::clamp(double(m_clock.nowUs() - m_stepUs) / double(usFromMs(kSlideMs)), 0.0, 1.0);
    return QEasingCurve(QEasingCurve::OutCubic).valueForProgress(t);
}

void AliasMarquee::drawAlias(QPainter &p, const QString &text, double dy)
{
    QFont f = font();
    f.setPixelSize(11);
    // Scaled down, never up, to fit the width.
    const int natural = QFontMetrics(f).horizontalAdvance(text);
    // The text is measured at 11 px and the size scaled in whole numbers: 150 px of text in a 100
    // px line gives 11 * 100 / 150 = 7. Below 6 px it shrinks no further, and what is still too
    // long is cut off by the clip.
    if (natural > width() && natural > 0)
        f.setPixelSize(qMax(6, 11 * width() / natural));
    p.setFont(f);
    p.drawText(QRectF(rect()).translated(0, dy), Qt::AlignCenter, text);
}

void AliasMarquee::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setClipRect(rect());
    p.setPen(QColor(255, 255, 255, 150));
    const double e = slide();
    // The old alias leaves upwards while the new one rises from one line below, a line height
    // apart throughout. At e = 1 the old one would lie wholly above the widget, so it is skipped.
    if (e < 1)
        drawAlias(p, previous(), -kLineHeight * e);
    drawAlias(p, current(), kLineHeight * (1 - e));
}

// Starts at rest, from and to being the same value, so nothing is animated until moveTo().
// lengthMs has to be above zero, since value() divides by it.
LinearRamp::LinearRamp(Clock &clock, qint64 lengthMs, double value)
    : m_clock(clock), m_lengthUs(usFromMs(lengthMs)), m_from(value), m_to(value), m_startUs(clock.nowUs())
{
}

double LinearRamp::value() const
{
    // Worked out from the clock on demand, so a painter gets the right value whenever it asks; the
    // timer only triggers repaints.
    const double t = std::clamp(double(m_clock.nowUs() - m_startUs) / double(m_lengthUs), 0.0, 1.0);
    return m_from + (m_to - m_from) * t;
}

// Bends a running move without a jump. Called with 0 half-way through a move from 0 to 1, it
// starts at 0.5 and takes the full length to fall to 0. A repeated target returns early, so
// frequent calls with the same value do not restart the move.
void LinearRamp::moveTo(double target, std::function<void()> frame)
{
    if (target == m_to)
        return;
    // Read before m_to and m_startUs change, as value() depends on both.
    m_from = value();
    m_to = target;
    m_startUs = m_clock.nowUs();
    run(std::move(frame));
}

void LinearRamp::run(std::function<void()> frame)
{
    // Assigning the new timer drops the one of an earlier move. Each tick reports a frame before
    // checking for the end, so the last frame shows the finished move.
    m_frames = m_clock.periodic(usFromMs(16), [this, frame] {
        frame();
        if (m_clock.nowUs() - m_startUs >= m_lengthUs)
            m_frames.reset();
    });
    frame();
}

VoiceLevelBar::VoiceLevelBar(Clock &clock, double initialFill, QWidget *parent)
    : QWidget(parent), m_fill(clock, kMoveMs, initialFill)
{
    setObjectName(QStringLiteral("levelBar"));
    setFixedHeight(kHeight);
    setMinimumWidth(40);
}

// Clamped before moveTo() compares targets, so 1.2 after 1.0 counts as no change. The bar glides
// from the width it shows now to the new one over kMoveMs.
void VoiceLevelBar::setFill(double fraction)
{
    m_fill.moveTo(std::clamp(fraction, 0.0, 1.0), [this] { update(); });
}

double VoiceLevelBar::shownFill() const { return m_fill.value(); }

void VoiceLevelBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const QRectF track(0, (height() - kHeight) / 2.0, width(), kHeight);
    p.setBrush(QColor(255, 255, 255, 26));
    p.drawRoundedRect(track, kHeight / 2.0, kHeight / 2.0);
    const double barWidth = shownFill() * width();
    if (barWidth <= 0)
        return;
    const QRectF bar(track.left(), track.top(), barWidth, kHeight);
    // Along the bar, not the track: a short bar is green to orange too.
    QLinearGradient colours(bar.topLeft(), bar.topRight());
    colours.setColorAt(0, QColor(0x00, 0xE6, 0x76));
    colours.setColorAt(0.6, QColor(0xFF, 0xFF, 0x00));
    colours.setColorAt(1, QColor(0xFF, 0x98, 0x00));
    p.setBrush(colours);
    // The horizontal radius is held to half the bar's width, so a 4 px bar gets at most 2 px and
    // its rounded ends do not overlap.
    p.drawRoundedRect(bar, qMin(kHeight / 2.0, barWidth / 2), kHeight / 2.0);
}

const QColor VoiceBadge::kOnDisc = QColor(0x69, 0xF0, 0xAE, 46);
const QColor VoiceBadge::kOffDisc = QColor(255, 255, 255, 15);
const QColor VoiceBadge::kOnIcon = QColor(0x69, 0xF0, 0xAE);
const QColor VoiceBadge::kOffIcon = QColor(255, 255, 255, 97);

// The ramp begins at the value for the given state, so an already listening badge opens lit
// instead of fading in.
VoiceBadge::VoiceBadge(Clock &clock, bool listening, QWidget *parent)
    : QWidget(parent), m_on(clock, kChangeMs, listening ? 1 : 0)
{
    setObjectName(QStringLiteral("voiceBadge"));
    setFixedSize(kSize, kSize);
}

void VoiceBadge::setListening(bool listening) { m_on.moveTo(listening ? 1 : 0, [this] { update(); }); }

// Linear: the change has no curve of its own.
double VoiceBadge::shownOn() const { return m_on.value(); }

// Only the disc blends with the ramp; paintEvent() picks between two fixed colours for the icon,
// with no shades in between.
QColor VoiceBadge::discColour() const { return mixVoiceHelpColours(kOffDisc, kOnDisc, shownOn()); }

void VoiceBadge::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(discColour());
    p.drawEllipse(QRectF(rect()));
    const QRectF box(QPointF(kSize - kIconSize, kSize - kIconSize) / 2, QSizeF(kIconSize, kIconSize));
    paintVoiceHelpIconIn(p, box, icon(), listening() ? kOnIcon : kOffIcon, devicePixelRatioF());
}

const QColor VoiceMatchChip::kGreen = QColor(0x69, 0xF0, 0xAE);

VoiceMatchChip::VoiceMatchChip(VoiceCommand command, PalvoIcon icon, QString label, QWidget *parent)
    : QWidget(parent), m_command(command), m_icon(icon), m_label(std::move(label))
{
    setObjectName(QStringLiteral("matchChip"));
    setFixedSize(sizeHint());
}

void VoiceMatchChip::setCommand(VoiceCommand command, PalvoIcon icon, const QString &label)
{
    if (command == m_command && icon == m_icon && label == m_label)
        return;
    m_command = command;
    m_icon = icon;
    m_label = label;
    setFixedSize(sizeHint());
    update();
}

// Shared by sizeHint() and paintEvent(): measuring and drawing with different fonts would cut the
// label off or leave a gap.
QFont VoiceMatchChip::labelFont() const
{
    QFont f = font();
    f.setBold(true);
    return f;
}

QSize VoiceMatchChip::sizeHint() const
{
    const int text = QFontMetrics(labelFont()).horizontalAdvance(m_label);
    // Half the height at each end leaves room for the rounded caps; between them lie the icon, a 6
    // px gap and the text. paintEvent() places the parts with the same numbers, so both change
    // together. The constructor and setCommand() pin the widget to this size.
    return {kHeight / 2 + kIconSize + 6 + text + kHeight / 2, kHeight};
}

void VoiceMatchChip::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = kGreen, border = kGreen;
    fill.setAlphaF(0.15);
    border.setAlphaF(0.5);
    p.setPen(QPen(border, 1));
    p.setBrush(fill);
    // Moved in by half a pixel so that the 1 px border falls on whole pixels and is not cut at the
    // widget's edge.
    const QRectF pill = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.drawRoundedRect(pill, pill.height() / 2, pill.height() / 2);
    const QRectF iconBox(kHeight / 2.0, (kHeight - kIconSize) / 2.0, kIconSize, kIconSize);
    paintVoiceHelpIconIn(p, iconBox, m_icon, kGreen, devicePixelRatioF());
    p.setPen(kGreen);
    p.setFont(labelFont());
    p.drawText(QRectF(iconBox.right() + 6, 0, width() - iconBox.right() - 6, kHeight), Qt::AlignVCenter | Qt::AlignLeft,
               m_label);
}


VoiceIconView::VoiceIconView(QString name, PalvoIcon icon, int size, QColor colour, QWidget *parent)
    : QWidget(parent), m_name(std::move(name)), m_icon(icon), m_size(size), m_colour(colour)
{
    setFixedSize(size, size);
}

// Leaves a line icon from setLine() in place, and paintEvent() prefers that one, so the new round
// icon shows only while no line is set.
void VoiceIconView::setIcon(const QString &name, PalvoIcon icon, const QColor &colour)
{
    if (name == m_name && icon == m_icon && colour == m_colour)
        return;
    m_name = name;
    m_icon = icon;
    m_colour = colour;
    update();
}

void VoiceIconView::setLine(std::optional<PalvoLineIcon> line)
{
    m_line = line;
    update();
}

void VoiceIconView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    if (m_line)
        paintPalvoLineIcon(p, QRectF(rect()), *m_line, m_colour);
    else
        paintVoiceHelpIconIn(p, QRectF(rect()), m_icon, m_colour, devicePixelRatioF());
}

TintedBox::TintedBox(QColor fill, QColor border, int radius, QWidget *parent)
    : QWidget(parent), m_fill(fill), m_border(border), m_radius(radius)
{
}

void TintedBox::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(m_border.alpha() ? QPen(m_border, 1) : QPen(Qt::NoPen));
    p.setBrush(m_fill);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), m_radius, m_radius);
}

ElidedLine::ElidedLine(QString text, QFont font, QWidget *parent) : QWidget(parent), m_text(std::move(text))
{
    // The font is set first because the height is taken from its metrics. The ignored width policy
    // lets a long phrase be shortened instead of stretching its card.
    setFont(font);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    setFixedHeight(fontMetrics().height());
}

QString ElidedLine::shownText() const { return fontMetrics().elidedText(m_text, Qt::ElideRight, width()); }

QSize ElidedLine::sizeHint() const { return {fontMetrics().horizontalAdvance(m_text), fontMetrics().height()}; }

// No minimum width, so the layout may squeeze the line and shownText() takes up the loss with an
// ellipsis.
QSize ElidedLine::minimumSizeHint() const { return {0, fontMetrics().height()}; }

void ElidedLine::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setPen(Qt::white);
    p.drawText(rect(), Qt::AlignCenter, shownText());
}

namespace {

// Written without an alpha byte: a QColor built from a QRgb ignores alpha and is opaque, and
// withAlpha() adds one where it is wanted.
constexpr QRgb kRedAccent = 0xFF5252;
constexpr QRgb kDeepOrangeAccent = 0xFF6E40;
constexpr QRgb kSchool = 0xFFE066;
constexpr QRgb kWakeOrange = 0xFF9500;
const QColor kDimWhite(255, 255, 255, 153);

QColor withAlpha(QColor colour, double alpha)
{
    colour.setAlphaF(float(alpha));
    return colour;
}

// Style sheets re-polish even when unchanged; only a new one is set.
void restyle(QLabel *l, const QString &style)
{
    if (l->styleSheet() != style)
        l->setStyleSheet(style);
}

QIcon shapeIcon(PalvoIcon icon, const QColor &colour)
{
    QPixmap pixmap(40, 40);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    paintVoiceHelpIconIn(p, QRectF(0, 0, 40, 40), icon, colour, 1);
    return QIcon(pixmap);
}

QFrame *thinDivider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setObjectName(QStringLiteral("divider"));
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: rgba(255,255,255,0.12);"));
    return line;
}

} // namespace

VoiceCommandCard::VoiceCommandCard(VoiceCommand command, const VoiceCard &card, const QColor &group, Clock &clock,
                                   QWidget *parent)
    : TintedBox(withAlpha(group, 0.10), withAlpha(group, 0.25), kRadius, parent),
      m_icon(new VoiceIconView(card.iconName, card.icon, 22, group, this))
{
    m_icon->setLine(card.line);
    setObjectName(QStringLiteral("card_") + nameOf(command));
    setProperty("phrase", card.phrase);
    setProperty("iconName", card.iconName);
    // Equal shares of the row, whatever the phrases' lengths.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto *lines = new QVBoxLayout(this);
    lines->setContentsMargins(6, 10, 6, 8);
    lines->setSpacing(4);
    lines->addWidget(m_icon, 0, Qt::AlignHCenter);
    QFont bold = font();
    bold.setBold(true);
    m_phrase = new ElidedLine(card.phrase, bold, this);
    m_phrase->setObjectName(QStringLiteral("phrase"));
    lines->addWidget(m_phrase);
    if (!card.aliases.isEmpty()) {
        m_aliases = new AliasMarquee(card.aliases, clock, this);
        // A long alias must not widen the card; drawAlias() shrinks the text instead.
        m_aliases->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        lines->addWidget(m_aliases);
    }
}

// Members are initialised in the order the class declares them, so m_result has to be declared
// before the divider, icons and labels that are created as its children. The lines get their texts
// and visibility only from showState(), which has to run before the panel is revealed.
VoiceTestPanel::VoiceTestPanel(Clock &clock, QWidget *parent)
    : TintedBox(QColor(255, 255, 255, 8), QColor(255, 255, 255, 31), 16, parent),
      m_levelIcon(new VoiceIconView(QStringLiteral("mic_off"), PalvoIcon::micOff, 18, kDimWhite, this)),
      m_bar(new VoiceLevelBar(clock, 0, this)), m_level(label(QString(), kDim, this)), m_hint(label(QString(), kDim, this)),
      m_stop(label(QString(), kDim, this)), m_result(new QWidget(this)), m_divider(thinDivider(m_result)),
      m_heardIcon(new VoiceIconView(QStringLiteral("chat_bubble_outline"), PalvoIcon::note, 18, Qt::white, m_result)),
      m_heard(label(QString(), QString(), m_result)),
      m_matchMark(new PalvoLineIconView(PalvoLineIcon::check, 18, VoiceMatchChip::kGreen, m_result)),
      m_chip(new VoiceMatchChip(VoiceCommand::play, PalvoIcon::mic, QString(), m_result)),
      m_noMatch(label(QString(), kRed, m_result)), m_prompt(label(QString(), kDim, this))
{
    setObjectName(QStringLiteral("testPanel"));
    m_level->setObjectName(QStringLiteral("levelText"));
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
    // The divider, the heard text and the match row hang under m_result, so one setVisible() in
    // showState() handles them together.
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

// Runs for each recognizer change during a test, even one that brings only a new level, so
// setIcon(), setFill(), restyle() and setCommand() skip values that have not changed.
// voiceTestLines() decides which lines exist; this method fills and shows them.
void VoiceTestPanel::showState(const VoiceState &state, const VoiceLocaleConfig &config)
{
    const AppLocalizations &t = l10n(this);
    const VoiceTestLines lines = voiceTestLines(state);
    if (lines.soundPresent)
        m_levelIcon->setIcon(QStringLiteral("graphic_eq"), PalvoIcon::volume, VoiceMatchChip::kGreen);
    else
        m_levelIcon->setIcon(QStringLiteral("mic_off"), PalvoIcon::micOff, kDimWhite);
    m_bar->setFill(lines.fill);
    m_level->setText(lines.levelText);

    m_hint->setVisible(lines.hint != VoiceTestLines::Hint::none);
    if (lines.hint == VoiceTestLines::Hint::tooQuiet) {
        m_hint->setText(t.vh11());
        restyle(m_hint, QStringLiteral("color: orange;"));
    } else if (lines.hint == VoiceTestLines::Hint::noAudio) {
        m_hint->setText(t.vh10());
        restyle(m_hint, kDim);
    }
    m_stop->setVisible(lines.stop != VoiceTestLines::Stop::none);
    if (lines.stop == VoiceTestLines::Stop::error) {
        // lastError holds a value here: voiceTestLines() picks Stop::error only when it is set.
        m_stop->setText(QStringLiteral("⚠ ") + *state.lastError);
        restyle(m_stop, kRed);
    } else if (lines.stop == VoiceTestLines::Stop::off) {
        m_stop->setText(t.vh9());
        restyle(m_stop, kDim);
    }
    m_result->setVisible(lines.result);
    if (lines.result) {
        m_heard->setText(QStringLiteral("「") + *state.lastRawText + QStringLiteral("」"));
        const std::optional<VoiceCommand> command = state.lastMatchedCommand;
        m_matchMark->setIcon(command ? PalvoLineIcon::check : PalvoLineIcon::close);
        m_matchMark->setColor(command ? VoiceMatchChip::kGreen : QColor(kRedAccent));
        // Exactly one of the chip and the no-match text is shown beside the mark, whose icon and
        // colour follow the same test.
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

// A fingerprint of which lines are shown, one bit each: hint 1, stop 2, result 4, prompt 8, no
// match 16. A too-quiet hint above a matched result gives 1 + 4 = 5. fitAgain() compares it to
// learn when the height may have changed.
int VoiceTestPanel::shape() const
{
    int bits = 0;
    int bit = 1;
    for (const QWidget *line : {static_cast<QWidget *>(m_hint), static_cast<QWidget *>(m_stop), m_result,
                                static_cast<QWidget *>(m_prompt), static_cast<QWidget *>(m_noMatch)}) {
        // isHidden() reads each line's own flag; isVisible() would be false for all of them while
        // the panel or the dialog is not on screen.
        if (!line->isHidden())
            bits |= bit;
        bit <<= 1;
    }
    return bits;
}

const QColor VoiceHelpDialog::kGreen = QColor(0x69, 0xF0, 0xAE);

// Header, scrolled body and footer are built first and the signals connected next; only then does
// follow() take in the present state, since it touches widgets from all three. buildGrid() closes,
// as it needs the hint box in place and, for the wake banner, the state that follow() stored.
VoiceHelpDialog::VoiceHelpDialog(VoiceHelpDeps deps, QWidget *parent) : QWidget(parent), m_deps(deps)
{
    setObjectName(QStringLiteral("voiceHelp"));
    setStyleSheet(QStringLiteral("QLabel { color: white; }"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 16, 20, 16);

    m_header = new QWidget(this);
    auto *row = new QHBoxLayout(m_header);
    row->setContentsMargins(0, 0, 0, 0);
    // Seeded with the present state so that follow() at the end finds the same target and no fade
    // runs on opening.
    m_badge = new VoiceBadge(*m_deps.clock, m_deps.recognizer->state().listening, m_header);
    row->addWidget(m_badge);
    m_title = label(QString(), QStringLiteral("font-size: 18px; font-weight: bold;"), m_header);
    m_title->setWordWrap(false);
    row->addWidget(m_title);
    row->addStretch();
    m_onOff = label(QString(), kDim, m_header);
    m_onOff->setObjectName(QStringLiteral("onOff"));
    m_onOff->setWordWrap(false);
    row->addWidget(m_onOff);
    m_switch = new PalvoSwitch(m_header);
    m_switch->setObjectName(QStringLiteral("voiceSwitch"));
    m_switch->setOnColour(kGreen);
    m_switch->setFixedSize(PalvoSwitch::kTrackWidth + 4, PalvoSwitch::kTrackHeight + 4);
    connect(m_switch, &PalvoSwitch::clicked, this, [this](bool on) {
        // Not awaited; the switch follows what the recognizer publishes, and
        // goes back when nothing changed (a failed write).
        thenWhileAlive(m_deps.recognizer->setEnabled(on), this, [this] {
            const QSignalBlocker block(m_switch);
            m_switch->setChecked(m_deps.recognizer->state().enabled);
        });
    });
    row->addWidget(m_switch);
    m_close = new QPushButton(m_header);
    m_close->setObjectName(QStringLiteral("closeButton"));
    m_close->setProperty("iconName", QStringLiteral("close"));
    m_close->setFlat(true);
    m_close->setIcon(buttonIconOf(PalvoLineIcon::close, Qt::white));
    m_close->setIconSize(QSize(20, 20));
    m_close->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 6px; }"));
    connect(m_close, &QPushButton::clicked, this, &VoiceHelpDialog::closeRequested);
    row->addWidget(m_close);
    layout->addWidget(m_header);

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("helpBody"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // The body follows the dialog's width; only its height scrolls.
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *body = new QWidget;
    body->setObjectName(QStringLiteral("helpColumn"));
    m_column = new QVBoxLayout(body);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(10);

    m_unavailable = new TintedBox(withAlpha(QColor(kRedAccent), 0.12), withAlpha(QColor(kRedAccent), 0.3), 12, body);
    m_unavailable->setObjectName(QStringLiteral("unavailableBanner"));
    auto *lines = new QVBoxLayout(m_unavailable);
    auto *titleRow = new QHBoxLayout;
    titleRow->addWidget(new VoiceIconView(QStringLiteral("micOff"), PalvoIcon::micOff, 20, QColor(kRedAccent), m_unavailable));
    m_unavailableTitle = label(QString(), kRed, m_unavailable);
    titleRow->addWidget(m_unavailableTitle, 1);
    lines->addLayout(titleRow);
    m_unavailableError = label(QString(), kDim, m_unavailable);
    lines->addWidget(m_unavailableError);
    m_unavailableCauses = label(QString(), kDim, m_unavailable);
    lines->addWidget(m_unavailableCauses);
    m_column->addWidget(m_unavailable);

    m_wakeBox = new TintedBox(QColor(255, 255, 255, 13), QColor(255, 255, 255, 26), 14, body);
    m_wakeBox->setObjectName(QStringLiteral("wakeBannerBox"));
    auto *wakeRow = new QHBoxLayout(m_wakeBox);
    wakeRow->addWidget(new VoiceIconView(QStringLiteral("mic"), PalvoIcon::mic, 20, QColor(kWakeOrange), m_wakeBox));
    m_wake = label(QString(), QString(), m_wakeBox);
    m_wake->setObjectName(QStringLiteral("wakeBanner"));
    // Fixed to rich text because showWakeBanner() writes markup; words that should read literally
    // are escaped there.
    m_wake->setTextFormat(Qt::RichText);
    wakeRow->addWidget(m_wake, 1);
    m_column->addWidget(m_wakeBox);

    m_panel = new VoiceTestPanel(*m_deps.clock, body);
    m_column->addWidget(m_panel);
    m_hints = buildHints(body);
    m_column->addWidget(m_hints);
    m_column->addStretch();
    m_scroll->setWidget(body);
    // The dialog's dark ground shows through the scrolled body.
    m_scroll->viewport()->setAutoFillBackground(false);
    // Has to come after setWidget(), which turns the background fill on for the widget it is
    // given.
    body->setAutoFillBackground(false);
    layout->addWidget(m_scroll, 1);

    m_footer = new QWidget(this);
    auto *end = new QHBoxLayout(m_footer);
    end->setContentsMargins(0, 0, 0, 0);
    end->addStretch();
    m_test = new QPushButton(m_footer);
    m_test->setObjectName(QStringLiteral("testButton"));
    m_test->setIconSize(QSize(18, 18));
    connect(m_test, &QPushButton::clicked, this, [this] { setTestMode(!m_testMode); });
    end->addWidget(m_test);
    layout->addWidget(m_footer);

    connect(m_deps.recognizer, &VoiceRecognizer::changed, this, &VoiceHelpDialog::follow);
    // In test mode m_grid is null and the grid is left alone; buildGrid() reads the new config
    // when the test ends. The panel is refreshed even while hidden.
    connect(m_deps.config, &ActiveVoiceLocaleConfig::changed, this, [this] {
        if (m_grid)
            buildGrid();
        if (m_shown)
            m_panel->showState(*m_shown, m_deps.config->value());
    });
    connect(m_deps.feedbackEnabled, &BoolState::changed, m_feedback, [this](bool on) {
        const QSignalBlocker block(m_feedback);
        m_feedback->setChecked(on);
    });
    connect(m_deps.tipsEnabled, &BoolState::changed, m_tips, [this](bool on) {
        const QSignalBlocker block(m_tips);
        m_tips->setChecked(on);
    });
    follow(m_deps.recognizer->state());
    buildGrid();
}

QWidget *VoiceHelpDialog::buildHints(QWidget *parent)
{
    auto *box = new TintedBox(QColor(255, 255, 255, 10), QColor(255, 255, 255, 26), 14, parent);
    box->setObjectName(QStringLiteral("hintBox"));
    auto *rows = new QVBoxLayout(box);
    rows->setContentsMargins(14, 10, 14, 10);
    // Stored first; the state, and with it the switch, follows only once stored.
    const auto row = [&](const QString &name, const QString &icon, PalvoIcon drawn, QColor colour, QLabel *&title,
                         QLabel *&subtitle, PalvoSwitch *&toggle, BoolState &state,
                         QFuture<DbStatus> (SettingsRepository::*store)(bool)) {
        auto *line = new QHBoxLayout;
        auto *iconView = new VoiceIconView(icon, drawn, 22, colour, box);
        iconView->setObjectName(name + QStringLiteral("Icon"));
        line->addWidget(iconView);
        auto *texts = new QVBoxLayout;
        title = label(QString(), QStringLiteral("font-weight: bold;"), box);
        subtitle = label(QString(), kDim, box);
        texts->addWidget(title);
        texts->addWidget(subtitle);
        line->addLayout(texts, 1);
        toggle = new PalvoSwitch(box);
        toggle->setObjectName(name);
        toggle->setOnColour(kGreen);
        toggle->setFixedSize(PalvoSwitch::kTrackWidth + 4, PalvoSwitch::kTrackHeight + 4);
        toggle->setChecked(state.value());
        // The click handler runs long after this lambda has returned, so it takes plain pointers
        // by value. The BoolState is captured by reference and has to outlive the dialog.
        SettingsRepository *settings = m_deps.settings;
        PalvoSwitch *shown = toggle;
        connect(toggle, &PalvoSwitch::clicked, this, [this, settings, store, &state, shown](bool on) {
            thenWhileAlive((settings->*store)(on), this, [&state, on, shown](const DbStatus &status) {
                // On success, setting the state is what moves the switch, through the changed()
                // connection made in the constructor. On failure the state was not touched, so its
                // value puts the switch back.
                if (status.ok()) {
                    state.set(on);
                    return;
                }
                palvoLog("VoiceHelp", QStringLiteral("hint switch not stored: ") + status.error().message);
                const QSignalBlocker block(shown);
                shown->setChecked(state.value());
            });
        });
        line->addWidget(toggle);
        rows->addLayout(line);
    };
    row(QStringLiteral("feedbackSwitch"), QStringLiteral("face_retouching_natural"), PalvoIcon::person,
        QColor(kDeepOrangeAccent), m_feedbackTitle, m_feedbackSubtitle, m_feedback, *m_deps.feedbackEnabled,
        &SettingsRepository::setVoiceFeedbackOverlayEnabled);
    rows->addWidget(thinDivider(box));
    row(QStringLiteral("tipsSwitch"), QStringLiteral("school"), PalvoIcon::teacher, QColor(kSchool), m_tipsTitle,
        m_tipsSubtitle, m_tips, *m_deps.tipsEnabled, &SettingsRepository::setVoiceCommandTipsEnabled);
    return box;
}

void VoiceHelpDialog::buildGrid()
{
    // Built afresh: every alias line starts again at its first alias.
    delete m_grid;
    // The old labels were deleted with the grid, and showTexts() writes through this list, so it
    // must not keep them.
    m_groupLabels.clear();
    m_grid = new QWidget(m_scroll->widget());
    m_grid->setObjectName(QStringLiteral("commandGrid"));
    auto *column = new QVBoxLayout(m_grid);
    column->setContentsMargins(0, 0, 0, 0);
    const VoiceLocaleConfig &config = m_deps.config->value();
    for (const VoiceCardGroup &group : voiceCardGroups()) {
        // The group colour at 0.8 alpha is written as #AARRGGBB: 0xFF9500 becomes #ccff9500.
        QLabel *title = label(QString(), QStringLiteral("color: %1; font-weight: bold; font-size: 12px;")
                                             .arg(withAlpha(group.colour, 0.8).name(QColor::HexArgb)),
                              m_grid);
        title->setObjectName(QStringLiteral("group_") + group.key);
        m_groupLabels << title;
        column->addWidget(title);
        auto *cards = new QHBoxLayout;
        // Stretch 1 together with the cards' ignored width policy splits the row evenly, so a
        // group of three gets wider cards than a group of five.
        for (VoiceCommand command : group.commands)
            cards->addWidget(new VoiceCommandCard(command, voiceCard(command, config), group.colour, *m_deps.clock,
                                                  m_grid),
                             1);
        column->addLayout(cards);
    }
    // Above the hint box, which closes the grid.
    m_column->insertWidget(m_column->indexOf(m_hints), m_grid);
    showTexts();
    // No real shape is negative, so fitAgain() inside showParts() is sure to ask for a new
    // placement; a rebuilt grid can differ in height though the same lines are shown.
    m_shape = -1;
    showParts();
}

// Does nothing while the widget has no localizations; changeEvent() runs it again on a language
// change. In test mode there are no group labels, and the loop has nothing to do.
void VoiceHelpDialog::showTexts()
{
    if (!localizationsOf(this))
        return;
    const AppLocalizations &t = l10n(this);
    m_title->setText(t.lblVoiceHelp());
    m_unavailableTitle->setText(t.vh26());
    m_unavailableCauses->setText(t.vh25());
    // Matched to voiceCardGroups() by position: play, speed, seek, loop, ab, camera. A group
    // without a title here would get an empty text from value().
    const QStringList groups{t.vh1(), t.vh2(), t.vh3(), t.vh4(), t.vh5(), t.vh6()};
    for (int i = 0; i < m_groupLabels.size(); ++i)
        m_groupLabels[i]->setText(groups.value(i));
    m_feedbackTitle->setText(t.st43());
    m_feedbackSubtitle->setText(t.vh15());
    m_tipsTitle->setText(t.st41());
    m_tipsSubtitle->setText(t.vh14());
    if (m_shown) {
        showWakeBanner(*m_shown);
        if (m_testMode)
            m_panel->showState(*m_shown, m_deps.config->value());
    }
    showFooter();
}

void VoiceHelpDialog::showWakeBanner(const VoiceState &state)
{
    const AppLocalizations &t = l10n(this);
    // Both parts are escaped since the label renders markup, so a wake word such as A<B appears as
    // written. They go into one arg() call, which fills both places in a single pass; with two
    // calls in a row, a %2 inside the wake word would be filled in as well.
    if (state.requireWake && !state.wakeWord.isEmpty())
        m_wake->setText(
            QStringLiteral("<span style='color:#FF9500;font-weight:bold'>「%1、</span><i style='color:#999'>%2</i>"
                           "<span style='color:#FF9500;font-weight:bold'>」</span>")
                .arg(state.wakeWord.toHtmlEscaped(), t.vh17().toHtmlEscaped()));
    else
        m_wake->setText(t.vh16().toHtmlEscaped());
}

void VoiceHelpDialog::showUnavailable(const VoiceState &state)
{
    // The error line's hidden flag also counts in fitAgain(), so an error that comes or goes leads
    // to a new placement.
    m_unavailableError->setVisible(state.lastError.has_value());
    m_unavailableError->setText(state.lastError.value_or(QString()));
}

void VoiceHelpDialog::showFooter()
{
    if (!localizationsOf(this))
        return;
    const AppLocalizations &t = l10n(this);
    const bool enabled = m_shown && m_shown->enabled;
    if (m_testMode) {
        m_test->setText(t.vh13());
        m_test->setProperty("iconName", QStringLiteral("close"));
        m_test->setIcon(buttonIconOf(PalvoLineIcon::close, kDimWhite));
        m_test->setStyleSheet(QStringLiteral("QPushButton { background: transparent; color: rgba(255,255,255,0.6);"
                                             " border: none; padding: 0 14px; min-width: 0; min-height: 36px;"
                                             " max-height: 36px; font-size: 15px; }"));
    } else {
        m_test->setText(t.vh12());
        m_test->setProperty("iconName", QStringLiteral("science"));
        m_test->setIcon(shapeIcon(PalvoIcon::sparkle, Qt::black));
        m_test->setStyleSheet(QStringLiteral("QPushButton { background: #69F0AE; color: black; font-weight: bold;"
                                             " border: none; border-radius: 18px; padding: 0 18px; min-width: 0;"
                                             " min-height: 36px; max-height: 36px; font-size: 15px; }"
                                             "QPushButton:disabled { background: rgba(255,255,255,0.12);"
                                             " color: rgba(255,255,255,0.38); }"));
    }
    // While a test runs the button stays usable so that the test can be ended; otherwise it needs
    // voice control to be on.
    m_test->setEnabled(m_testMode || enabled);
}

void VoiceHelpDialog::setTestMode(bool on)
{
    if (on == m_testMode)
        return;
    // Set before anything else, because buildGrid(), showFooter() and showParts() read it,
    // directly or through the methods they call.
    m_testMode = on;
    if (on) {
        // The alias lines' timers end with their cards.
        delete m_grid;
        // Set to null so that showParts() and the config handler skip the grid, and the next
        // buildGrid() has nothing to delete.
        m_grid = nullptr;
        m_groupLabels.clear();
        if (m_shown && localizationsOf(this))
            m_panel->showState(*m_shown, m_deps.config->value());
    } else {
        buildGrid();
    }
    showFooter();
    showParts();
}

void VoiceHelpDialog::follow(const VoiceState &state)
{
    // m_shown takes the new state before anything else runs, as the methods called below read it.
    // If voice is switched off during a test, setTestMode(false) already finds enabled false and
    // showFooter() disables the button.
    const std::optional<VoiceState> was = std::exchange(m_shown, state);
    const bool first = !was;
    // Switching voice off ends the test.
    if (!first && was->enabled && !state.enabled && m_testMode)
        setTestMode(false);
    if (first || was->listening != state.listening)
        m_badge->setListening(state.listening);
    if (first || was->enabled != state.enabled) {
        m_onOff->setText(state.enabled ? QStringLiteral("ON") : QStringLiteral("OFF"));
        restyle(m_onOff, state.enabled ? QStringLiteral("color: #69F0AE; font-weight: bold;") : kDim);
        const QSignalBlocker block(m_switch);
        m_switch->setChecked(state.enabled);
        showFooter();
    }
    if ((first || was->requireWake != state.requireWake || was->wakeWord != state.wakeWord) && localizationsOf(this))
        showWakeBanner(state);
    if (first || was->lastError != state.lastError)
        showUnavailable(state);
    // The level alone changes only the panel's meter and level text.
    if (m_testMode && localizationsOf(this))
        m_panel->showState(state, m_deps.config->value());
    showParts();
}

void VoiceHelpDialog::showParts()
{
    const VoiceState &state = m_shown ? *m_shown : m_deps.recognizer->state();
    // Voice is switched on but not available, and modelStatus is notNeeded; with another model
    // status the banner stays away and the usual sections remain.
    const bool unavailable = state.enabled && !state.available && state.modelStatus == ModelStatus::notNeeded;
    m_unavailable->setVisible(unavailable);
    m_wakeBox->setVisible(!unavailable);
    // The banner takes the panel's place even during a test, but m_testMode is kept, so the panel
    // comes back once the banner goes.
    m_panel->setVisible(!unavailable && m_testMode);
    if (m_grid)
        m_grid->setVisible(!unavailable);
    m_hints->setVisible(!unavailable && !m_testMode);
    fitAgain();
}

// Packs what decides the height into one number: 1 for the banner, 2 for test mode, 4 for the
// error line and the panel's shape from 8 upwards. Test mode with a panel shape of 5 and no error
// gives 2 + (5 << 3) = 42. A new level that shows the same lines gives 42 again and causes no new
// placement.
void VoiceHelpDialog::fitAgain()
{
    const int shape = (m_unavailable->isHidden() ? 0 : 1) | (m_testMode ? 2 : 0)
        | (m_unavailableError->isHidden() ? 0 : 4) | (m_panel->shape() << 3);
    if (std::exchange(m_shape, shape) == shape)
        return;
    // A new set of lines: the barrier places the dialog for its new height.
    updateGeometry();
}

void VoiceHelpDialog::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange) {
        showTexts();
        // The same lines with texts of another length may need another height, so the stored shape
        // is made invalid to force a placement.
        m_shape = -1;
        fitAgain();
    }
    QWidget::changeEvent(event);
}

void VoiceHelpDialog::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x12, 0x12, 0x1F));
    p.drawRoundedRect(QRectF(rect()), kRadius, kRadius);
}

// The height at which nothing needs to scroll. The body is measured instead of the scroll area,
// whose own hint does not stand for the full content; the two spacings are the gaps between
// header, body and footer.
int VoiceHelpDialog::contentHeight(int width) const
{
    QWidget *body = m_scroll->widget();
    // Style sheet fonts take effect on polishing, and measuring before it could give the wrong
    // height.
    body->ensurePolished();
    const QMargins m = layout()->contentsMargins();
    const int spacing = layout()->spacing();
    const int inner = width - m.left() - m.right();
    // Wrapped text grows taller as the width shrinks, so a widget that can tell its height for a
    // width is asked with the inner width; the others give their size hint.
    const auto heightOf = [inner](QWidget *w) {
        return w->hasHeightForWidth() ? w->heightForWidth(inner) : w->sizeHint().height();
    };
    return m.top() + m_header->sizeHint().height() + spacing + heightOf(body) + spacing
        + m_footer->sizeHint().height() + m.bottom();
}

QRect VoiceHelpDialog::placement(QSize window) const
{
    // The outer qMax keeps a window smaller than the two insets from giving a negative size.
    const int width = qMax(0, qMin(kMaxWidth, window.width() - 2 * kInset));
    const int room = qMax(0, window.height() - 2 * kInset);
    // Content taller than the room is held to it, and the body scrolls for the rest.
    const int height = qMin(room, contentHeight(width));
    return {(window.width() - width) / 2, (window.height() - height) / 2, width, height};
}

// Gives null without a context, since there is no window to cover. Otherwise the dialog is laid
// over the context's whole window, and its close button ends it through finish() on the returned
// barrier.
ModalBarrier *showVoiceHelpDialog(VoiceHelpDeps deps, QWidget *context)
{
    if (!context)
        return nullptr;
    QWidget *window = context->window();
    auto *dialog = new VoiceHelpDialog(deps, window);
    auto *barrier = new ModalBarrier(
        window, dialog, [dialog](QSize size) { return dialog->placement(size); }, true, QColor(0, 0, 0, 166));
    // Lets the updateGeometry() call in fitAgain() lead to a new placement.
    barrier->setFollowsContent(true);
    QObject::connect(dialog, &VoiceHelpDialog::closeRequested, barrier, [barrier] { barrier->finish(); });
    return barrier;
}
