/*
 * Draws the buttons of the playback and practice rows, each painting its own slab and text. A
 * ControlButton leaves its icon to a child inside a pulse, so the icon can move without the slab;
 * whatever changes the button's size or text must therefore place that child again from iconBox().
 * A PillButton paints its icon itself and derives look, bounce and click result from one string,
 * the reason it is unavailable. The PracticeHandle is an arrow that turns over with its state.
 */
#include "control_buttons.h"

#include "core/icons/icon_views.h"
#include "core/motion/pulse.h"
#include "core/motion/tap_bounce.h"
#include "core/i18n/l10n.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace {

// The icon of a button, drawn to fill its box; a child so that it can pulse.
class IconFace : public QWidget
{
public:
    explicit IconFace(PalvoIcon icon, QWidget *parent = nullptr) : QWidget(parent), m_icon(icon)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    void setIcon(PalvoIcon icon)
    {
        m_icon = icon;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        paintPalvoIcon(p, QRectF(rect()), m_icon, true, false);
    }

private:
    PalvoIcon m_icon;
};

const QColor kDarkSlab(0x3A, 0x2E, 0x22);

} // namespace

ControlButton::ControlButton(Kind kind, PalvoIcon icon, QWidget *parent)
    : QAbstractButton(parent), m_kind(kind), m_palvoIcon(icon),
      m_slab(kind == Kind::playPause ? QColor(0xFF, 0xEF, 0xD7) : kDarkSlab)
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    m_iconView = new IconFace(icon);
    m_pulse = new AnimatedPulse(m_iconView, std::chrono::milliseconds(850), 1.35, false, this);
    // The pulse lies over the button, so it must let the pointer through for the icon area to be
    // clickable.
    m_pulse->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_bounce = new TapBounce(this, kind == Kind::playPause ? 0.88 : 0.9, true, parent);
    // Comes last because setSide() sizes the bounce, which must exist by then.
    setSide(kind == Kind::playPause ? 80 : 68);
}

void ControlButton::setSide(double side)
{
    m_side = side;
    m_bounce->setFixedSize(QSizeF(side, side).toSize());
    updateGeometry();
    update();
}

void ControlButton::setPalvoIcon(PalvoIcon icon)
{
    if (icon == m_palvoIcon)
        return;
    m_palvoIcon = icon;
    // The cast holds because the constructor puts an IconFace here and nothing replaces it.
    static_cast<IconFace *>(m_iconView)->setIcon(icon);
}

void ControlButton::setSlabColor(const QColor &color)
{
    if (color == m_slab)
        return;
    m_slab = color;
    update();
}

void ControlButton::setPulsing(bool pulsing) { m_pulse->setActive(pulsing); }

bool ControlButton::isPulsing() const { return m_pulse->isActive(); }

QSize ControlButton::sizeHint() const { return QSizeF(m_side, m_side).toSize(); }

void ControlButton::setLabel(const QString &text)
{
    if (text == this->text())
        return;
    setText(text);
    // The text is set first, since iconBox() measures it: a label that wraps to more lines leaves
    // a smaller icon.
    m_pulse->setGeometry(iconBox().toRect());
    update();
}

namespace {

double wrappedHeight(const QFont &font, const QString &text, int width)
{
    // The 1000 high box leaves room for the wrapped lines to be measured in full, and the width of
    // at least 1 covers a button narrower than the 4 points of side margin.
    return QFontMetricsF(font)
        .boundingRect(QRectF(0, 0, std::max(1, width), 1000), Qt::AlignHCenter | Qt::TextWordWrap, text)
        .height();
}

} // namespace

QFont ControlButton::labelFont() const
{
    QFont f = font();
    // The text follows the side within 8 to 12 points: a navigation button of side 68 gets 8.5 and
    // so the heavier stroke, one of side 80 gets 10 and the normal one.
    const double points = std::clamp((m_kind == Kind::ab ? 0.135 : 0.125) * m_side, 8.0, 12.0);
    f.setPointSizeF(points);
    // At the smallest size a heavier stroke keeps the words readable on the slab.
    f.setWeight(m_kind == Kind::ab ? QFont::Bold : points <= 8.5 ? QFont::DemiBold : QFont::Normal);
    return f;
}

// The height of the text wrapped to the button's width.
double ControlButton::labelHeight() const
{
    if (text().isEmpty() || m_kind == Kind::playPause)
        return 0;
    return wrappedHeight(labelFont(), text(), width() - 4);
}

QRectF ControlButton::iconBox() const
{
    const double w = width(), h = height();
    if (m_kind == Kind::playPause) {
        const double s = 0.62 * std::min(w, h);
        return QRectF((w - s) / 2, (h - s) / 2, s, s);
    }
    // The icon at its size over the text, smaller where the text needs a second
    // line in a small button (the compact bar's "From the start").
    const double textH = labelHeight();
    const double full = (m_kind == Kind::ab ? 0.52 : 0.56) * std::min(w, h);
    // For a navigation button of side 68 with text 14 high, 48 is free, so the icon keeps its full
    // 38.08 and starts at 7.96. With side 44 and text 36 high only 2 is left, the icon goes and
    // the text starts at 4.
    double s = std::clamp(h - textH - 6, 0.0, full);
    if (s < 12)
        s = 0; // three lines in the compact bar: the words alone
    const double top = std::max(2.0, (h - s - textH) / 2);
    return QRectF((w - s) / 2, top, s, s);
}

void ControlButton::resizeEvent(QResizeEvent *event)
{
    QAbstractButton::resizeEvent(event);
    m_pulse->setGeometry(iconBox().toRect());
}

void ControlButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(m_slab);
    const QRectF box(rect());
    if (m_kind == Kind::playPause) {
        // The round button has no text, and its icon is painted by the child.
        p.drawEllipse(box);
        return;
    }
    p.drawRoundedRect(box, 14, 14);
    if (text().isEmpty())
        return;
    p.setFont(labelFont());
    p.setPen(Qt::white);
    const QRectF icon = iconBox();
    // The width must match the one labelHeight() measures with, or the text could wrap differently
    // from the room kept for it.
    const QRectF textBox(2, icon.bottom(), width() - 4, height() - icon.bottom());
    // Long texts take a second line rather than being cut.
    p.drawText(textBox, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, text());
}

PillButton::PillButton(PalvoIcon icon, QWidget *parent) : QAbstractButton(parent), m_palvoIcon(icon)
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    m_bounce = new TapBounce(this, 0.9, true, parent);
    // An unavailable pill is not disabled in Qt's sense, so its clicks still arrive here and can
    // be answered with the reason.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (isAvailable())
            Q_EMIT triggered();
        else
            Q_EMIT reasonRequested(m_reason);
    });
}

void PillButton::setActive(bool active)
{
    if (active == m_active)
        return;
    m_active = active;
    update();
}

void PillButton::setActiveColor(const QColor &color)
{
    m_activeColor = color;
    update();
}

void PillButton::setUnavailableReason(const QString &reason)
{
    if (reason == m_reason)
        return;
    m_reason = reason;
    // An empty reason also clears the tooltip left by the last one.
    setToolTip(reason);
    m_bounce->setBounceEnabled(reason.isEmpty());
    update();
}

QColor PillButton::slabColor() const
{
    // Being unavailable wins over being active, whose flag is kept and shows again once the reason
    // is gone.
    if (!isAvailable())
        return QColor(0x23, 0x1E, 0x33);
    return m_active ? m_activeColor : kDarkSlab;
}

// Shared by sizeHint() and paintEvent(), so the label is drawn in the font it was measured in.
static QFont pillFont(QFont f)
{
    f.setPointSizeF(12);
    f.setWeight(QFont::DemiBold);
    return f;
}

QSize PillButton::sizeHint() const
{
    const QFontMetrics m(pillFont(font()));
    // Left margin, icon, gap, text and right margin: a label 50 wide asks for 102. paintEvent()
    // takes off only 10 on the right, so that label gets 54 to draw in.
    return {12 + 20 + 6 + m.horizontalAdvance(text()) + 14, 36};
}

void PillButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(slabColor());
    p.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
    const QRectF icon(12, (height() - 20) / 2.0, 20, 20);
    paintPalvoIcon(p, icon, m_palvoIcon, true, !isAvailable());
    p.setFont(pillFont(font()));
    p.setPen(isAvailable() ? QColor(Qt::white) : QColor(255, 255, 255, 61));
    p.drawText(QRectF(icon.right() + 6, 0, width() - icon.right() - 6 - 10, height()), Qt::AlignVCenter | Qt::AlignLeft,
               text());
}

PracticeHandle::PracticeHandle(QWidget *parent) : QAbstractButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    setFixedHeight(22);
    retranslate();
}

void PracticeHandle::setExpanded(bool expanded)
{
    if (expanded == m_expanded)
        return;
    m_expanded = expanded;
    retranslate();
    update();
}

// The tooltip depends on both state and language, so this runs after m_expanded changes and on
// each language change.
void PracticeHandle::retranslate()
{
    const AppLocalizations &t = l10n(this);
    setToolTip(m_expanded ? t.ui121() : t.ui120());
}

void PracticeHandle::changeEvent(QEvent *event)
{
    QAbstractButton::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        retranslate();
}

void PracticeHandle::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF centre = QRectF(rect()).center();
    // Moving the origin to the centre first makes the arrow turn in place instead of around the
    // widget's corner.
    p.translate(centre);
    if (m_expanded)
        p.rotate(180); // the arrow points up: put away
    paintPalvoLineIcon(p, QRectF(-10, -10, 20, 20), PalvoLineIcon::expandMore, QColor(255, 255, 255, 138));
}
