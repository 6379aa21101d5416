#include "labeled_icon_button.h"

#include "core/labels/ruby_text_block.h"
#include "core/motion/tap_bounce.h"
#include "core/theme/child_friendly_theme.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace {

QColor faded(QColor c, bool disabled)
{
    if (disabled)
        c.setAlphaF(c.alphaF() * 0.4);
    return c;
}

// The clickable body inside the bounce; the outer button owns the action.
class Body : public QWidget
{
public:
    using QWidget::QWidget;
};

} // namespace

LabeledIconButton::LabeledIconButton(const Label &label, std::function<void()> onTap, Options options, QWidget *parent)
    : QWidget(parent), m_onTap(std::move(onTap)), m_options(std::move(options))
{
    const bool disabled = !m_onTap;
    auto *body = new Body;
    body->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(m_options.padding);
    column->setSpacing(3 - 2 * WellShell::kMargin); // the well's shadow margin overlaps the gap
    if (m_options.icon) {
        auto *well = new IconWell(*m_options.icon, 38, m_options.tone);
        well->setDisabledWell(disabled);
        m_well = well;
    } else {
        auto *glyph = new GlyphView(m_options.glyph, m_options.glyphSize, faded(inkColor(), disabled));
        auto *box = new IconWellBox(glyph, m_options.tone);
        box->setDisabledWell(disabled);
        m_well = box;
    }
    column->addWidget(m_well, 0, Qt::AlignHCenter);
    column->addSpacing(WellShell::kMargin);
    LabelTextStyle style;
    style.fontSize = 11;
    style.weight = QFont::DemiBold;
    style.color = faded(inkColor(), disabled);
    m_label = new RubyLabel(label, style);
    column->addWidget(m_label, 0, Qt::AlignHCenter);
    body->setMinimumWidth(int(m_options.minWidth));

    m_bounce = new TapBounce(body, 0.9, !disabled);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_bounce);
    if (!disabled)
        setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);
}

QColor LabeledIconButton::inkColor() const
{
    return m_options.color.value_or(ChildFriendlyTheme::schemeFromSeed(PalvoColors::brandOrange).onSurface);
}

void LabeledIconButton::mousePressEvent(QMouseEvent *e)
{
    m_down = m_onTap && e->button() == Qt::LeftButton;
    update();
}

void LabeledIconButton::mouseReleaseEvent(QMouseEvent *e)
{
    const bool fire = m_down && rect().contains(e->position().toPoint());
    m_down = false;
    update();
    if (fire)
        m_onTap();
}

void LabeledIconButton::paintEvent(QPaintEvent *)
{
    if (!m_options.background && !m_down)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    if (m_options.background) {
        p.setBrush(*m_options.background);
        p.drawRoundedRect(QRectF(rect()), 12, 12);
    }
    if (m_down) { // the press ink
        QColor ink = inkColor();
        ink.setAlphaF(0.1);
        p.setBrush(ink);
        p.drawRoundedRect(QRectF(rect()), 12, 12);
    }
}

LabeledIconButtonRow::LabeledIconButtonRow(const Label &label, std::function<void()> onTap, QWidget *parent)
    : QWidget(parent), m_onTap(std::move(onTap)), m_well(new IconWell(PalvoIcon::add, 38, WellTone::normal))
{
    auto *body = new Body;
    body->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *row = new QHBoxLayout(body);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6 - WellShell::kMargin);
    row->addWidget(m_well);
    LabelTextStyle style;
    style.fontSize = 13;
    style.weight = QFont::DemiBold;
    style.color = ChildFriendlyTheme::schemeFromSeed(PalvoColors::brandOrange).onSurface;
    row->addWidget(new RubyLabel(label, style));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(new TapBounce(body, 0.9, true));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);
}

void LabeledIconButtonRow::mousePressEvent(QMouseEvent *e) { m_down = e->button() == Qt::LeftButton; }

void LabeledIconButtonRow::mouseReleaseEvent(QMouseEvent *e)
{
    const bool fire = m_down && rect().contains(e->position().toPoint());
    m_down = false;
    if (fire && m_onTap)
        m_onTap();
}
