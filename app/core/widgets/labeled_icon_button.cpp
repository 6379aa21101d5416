#include "labeled_icon_button.h"

#include "core/labels/ruby_text_block.h"
#include "core/motion/tap_bounce.h"
#include "core/theme/child_friendly_theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

namespace {

QColor faded(QColor c, bool disabled)
{
    if (disabled)
        c.setAlphaF(c.alphaF() * 0.4);
    return c;
}

// A well and its label placed by hand, the label under the well or beside it:
// the well's shadow margin may reach into the padding and the gaps, which a box
// layout cannot express (it takes a negative spacing for the style's default).
class WellAndLabel : public QWidget
{
public:
    WellAndLabel(QWidget *well, QWidget *label, Qt::Orientation orientation, QMargins padding = {},
                 int minWidth = 0)
        : m_well(well), m_label(label), m_orientation(orientation), m_padding(padding), m_minWidth(minWidth)
    {
        well->setParent(this);
        label->setParent(this);
    }

    QSize sizeHint() const override
    {
        const QSize well = m_well->sizeHint();
        const QSize label = m_label->sizeHint();
        const int padX = m_padding.left() + m_padding.right();
        const int padY = m_padding.top() + m_padding.bottom();
        if (m_orientation == Qt::Vertical) {
            const int inner = std::max(well.width() - 2 * kShadow, label.width());
            return {std::max(inner + padX, m_minWidth), padY + well.height() - 2 * kShadow + kGapBelow + label.height()};
        }
        return {std::max(padX + well.width() + kGapBeside + label.width(), m_minWidth),
                padY + std::max(well.height() - kShadow, label.height())};
    }
    // A short bar takes the padding first, then the gap, never the well or the text.
    QSize minimumSizeHint() const override
    {
        const QSize hint = sizeHint();
        const int gap = m_orientation == Qt::Vertical ? kGapBelow : 0;
        return {hint.width(), hint.height() - m_padding.top() - m_padding.bottom() - gap};
    }

protected:
    bool event(QEvent *e) override
    {
        if (e->type() == QEvent::LayoutRequest) { // a child's size hint changed
            updateGeometry();
            place();
        }
        return QWidget::event(e);
    }
    void resizeEvent(QResizeEvent *) override { place(); }

private:
    static constexpr int kShadow = WellShell::kMargin;
    static constexpr int kGapBelow = 3;                  // drawn well to label
    static constexpr int kGapBeside = 6 - WellShell::kMargin; // well's shadow to label

    void place()
    {
        const QSize well = m_well->sizeHint();
        const QSize label = m_label->sizeHint();
        QMargins padding = m_padding;
        const int shortBy = std::max(0, sizeHint().height() - height());
        const int fromTop = std::min(shortBy, padding.top());
        padding.setTop(padding.top() - fromTop);
        const int fromBottom = std::min(shortBy - fromTop, padding.bottom());
        padding.setBottom(padding.bottom() - fromBottom);
        const int gap = std::max(0, kGapBelow - (shortBy - fromTop - fromBottom));
        const QRect inner = rect().marginsRemoved(padding);
        if (m_orientation == Qt::Vertical) {
            m_well->setGeometry(inner.left() + (inner.width() - well.width()) / 2, inner.top() - kShadow, well.width(),
                                well.height());
            const int labelWidth = std::min(label.width(), inner.width());
            m_label->setGeometry(inner.left() + (inner.width() - labelWidth) / 2,
                                 inner.top() + well.height() - 2 * kShadow + gap, labelWidth, label.height());
            return;
        }
        m_well->setGeometry(inner.left(), inner.top() + (inner.height() - well.height()) / 2, well.width(), well.height());
        const int labelLeft = inner.left() + well.width() + kGapBeside;
        m_label->setGeometry(labelLeft, inner.top() + (inner.height() - label.height()) / 2, std::min(label.width(), inner.right() + 1 - labelLeft),
                             label.height());
    }

    QWidget *m_well;
    QWidget *m_label;
    Qt::Orientation m_orientation;
    QMargins m_padding;
    int m_minWidth;
};

} // namespace

LabeledIconButton::LabeledIconButton(const Label &label, std::function<void()> onTap, Options options, QWidget *parent)
    : QWidget(parent), m_onTap(std::move(onTap)), m_options(std::move(options))
{
    const bool disabled = !m_onTap;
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
    LabelTextStyle style;
    style.fontSize = 11;
    style.weight = QFont::DemiBold;
    style.color = faded(inkColor(), disabled);
    m_label = new RubyLabel(label, style);
    auto *body = new WellAndLabel(m_well, m_label, Qt::Vertical, m_options.padding, int(m_options.minWidth));
    body->setAttribute(Qt::WA_TransparentForMouseEvents);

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
    LabelTextStyle style;
    style.fontSize = 13;
    style.weight = QFont::DemiBold;
    style.color = ChildFriendlyTheme::schemeFromSeed(PalvoColors::brandOrange).onSurface;
    auto *body = new WellAndLabel(m_well, new RubyLabel(label, style), Qt::Horizontal);
    body->setAttribute(Qt::WA_TransparentForMouseEvents);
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
