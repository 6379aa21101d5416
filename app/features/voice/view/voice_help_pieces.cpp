/*
 * Paints the help's icons, tinted boxes and match chip, and assembles a command card from such
 * parts. The widgets keep what they show in members; setters store new values and schedule a
 * repaint, and paintEvent draws from the members alone. A card is itself a TintedBox, whose layout
 * stacks an icon view, the phrase and, where there are aliases, an AliasMarquee running on the
 * given clock. Qt's parent ownership deletes these children with the card.
 */
#include "voice_help_pieces.h"

#include "voice_help_motion.h"
#include "voice_help_style.h"

#include "core/widgets/elided_label.h"

#include <QPainter>
#include <QVBoxLayout>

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
    // The width follows the label, so the fixed size must be set again, or a longer name would be
    // cut off.
    setFixedSize(sizeHint());
    update();
}

QFont VoiceMatchChip::labelFont() const
{
    // Used for both measuring and painting, so the text fits the width that sizeHint() reserved
    // for it.
    QFont f = font();
    f.setBold(true);
    return f;
}

QSize VoiceMatchChip::sizeHint() const
{
    const int text = QFontMetrics(labelFont()).horizontalAdvance(m_label);
    // From left to right: rounded end 14, icon 16, gap 6, text, rounded end 14. A label 50 px wide
    // makes a chip of 100 by 28.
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
    // Half a pixel inwards, the 1 px border lies wholly inside the widget and on whole pixels.
    const QRectF pill = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.drawRoundedRect(pill, pill.height() / 2, pill.height() / 2);
    const QRectF iconBox(kHeight / 2.0, (kHeight - kIconSize) / 2.0, kIconSize, kIconSize);
    paintVoiceHelpIconIn(p, iconBox, m_icon, kGreen, devicePixelRatioF());
    p.setPen(kGreen);
    p.setFont(labelFont());
    // Text starts at 14 + 16 + 6 = 36 and may run to the widget's edge, so the right end's 14 px
    // also absorb small measuring differences.
    p.drawText(QRectF(iconBox.right() + 6, 0, width() - iconBox.right() - 6, kHeight), Qt::AlignVCenter | Qt::AlignLeft,
               m_label);
}


VoiceIconView::VoiceIconView(QString name, PalvoIcon icon, int size, QColor colour, QWidget *parent)
    : QWidget(parent), m_name(std::move(name)), m_icon(icon), m_size(size), m_colour(colour)
{
    setFixedSize(size, size);
}

void VoiceIconView::setIcon(const QString &name, PalvoIcon icon, const QColor &colour)
{
    // An equal call costs no repaint, so callers may repeat it freely.
    if (name == m_name && icon == m_icon && colour == m_colour)
        return;
    m_name = name;
    m_icon = icon;
    m_colour = colour;
    update();
}

void VoiceIconView::setLine(std::optional<PalvoLineIcon> line)
{
    // An empty value brings back the icon, which stays stored while a line drawing is shown.
    m_line = line;
    update();
}

void VoiceIconView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // The line drawing wins: while one is set, setIcon() changes only the colour on screen.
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
    // A fully transparent border means no pen at all.
    p.setPen(m_border.alpha() ? QPen(m_border, 1) : QPen(Qt::NoPen));
    p.setBrush(m_fill);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), m_radius, m_radius);
}

VoiceCommandCard::VoiceCommandCard(VoiceCommand command, const VoiceCard &card, const QColor &group, Clock &clock,
                                   QWidget *parent)
    : TintedBox(voiceHelpAlpha(group, 0.10), voiceHelpAlpha(group, 0.25), kRadius, parent),
      m_icon(new VoiceIconView(card.iconName, card.icon, 22, group, this))
{
    // Cards without a line drawing pass an empty value and keep the icon's shape.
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
    m_phrase = new ElidedLabel(this);
    m_phrase->setFont(bold);
    m_phrase->setAlignment(Qt::AlignCenter);
    // The ignored width lets the card become narrower than its phrase instead of being pushed wide
    // by it.
    m_phrase->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    // Must come after setFont(), because the height is that of the bold font.
    m_phrase->setFixedHeight(m_phrase->fontMetrics().height());
    m_phrase->setFullText(card.phrase);
    m_phrase->setObjectName(QStringLiteral("phrase"));
    lines->addWidget(m_phrase);
    // With no aliases the row is left out and aliasLine() stays null, so callers have to check it.
    if (!card.aliases.isEmpty()) {
        m_aliases = new AliasMarquee(card.aliases, clock, this);
        m_aliases->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        lines->addWidget(m_aliases);
    }
}
