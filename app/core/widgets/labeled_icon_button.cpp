#include "labeled_icon_button.h"

#include "core/labels/ruby_text_block.h"
#include "core/motion/tap_bounce.h"
#include "core/theme/child_friendly_theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QTransform>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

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
// A shrinking body given less room than its natural size draws the two itself,
// scaled down as a whole about its centre (never up): the children then sit
// where they are drawn but do not paint themselves.
class WellAndLabel : public QWidget
{
public:
    // How small a crowded bar may squeeze a shrinking body before it must grow.
    static constexpr double kMinLayoutScale = 0.5;

    WellAndLabel(WellShell *well, RubyTextBlock *label, Qt::Orientation orientation, QMargins padding = {},
                 int minWidth = 0, bool shrinks = false)
        : m_well(well), m_label(label), m_orientation(orientation), m_padding(padding), m_minWidth(minWidth),
          m_shrinks(shrinks)
    {
        well->setParent(this);
        label->setParent(this);
        if (auto *box = qobject_cast<IconWellBox *>(well))
            m_glyph = qobject_cast<GlyphView *>(box->child());
        if (m_shrinks) {
            for (QWidget *w : {static_cast<QWidget *>(m_well), static_cast<QWidget *>(m_label),
                               static_cast<QWidget *>(m_glyph)})
                if (w)
                    w->installEventFilter(this);
        }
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
        // A hidden label leaves the well alone at the same height.
        return {std::max(padX + well.width() + (m_label->isHidden() ? 0 : kGapBeside + label.width()), m_minWidth),
                padY + std::max(well.height() - kShadow, label.height())};
    }
    QSize minimumSizeHint() const override
    {
        const QSize hint = sizeHint();
        if (m_shrinks)
            return {int(std::ceil(hint.width() * kMinLayoutScale)), int(std::ceil(hint.height() * kMinLayoutScale))};
        // A short row takes the padding first, then the gap, never the well or the text.
        const int gap = m_orientation == Qt::Vertical ? kGapBelow : 0;
        return {hint.width(), hint.height() - m_padding.top() - m_padding.bottom() - gap};
    }

    // 1 at the natural size or more; less while drawn shrunk.
    double fitScale() const
    {
        const QSize natural = sizeHint();
        if (!m_shrinks || natural.isEmpty())
            return 1;
        return std::clamp(std::min(double(width()) / natural.width(), double(height()) / natural.height()), 0.01, 1.0);
    }
    // Where the body is drawn: the whole widget, or its natural box scaled about the centre.
    QRectF drawnBox() const { return m_scale < 1 ? stageTransform().mapRect(QRectF(QPointF(), sizeHint())) : QRectF(rect()); }

protected:
    bool event(QEvent *e) override
    {
        if (e->type() == QEvent::LayoutRequest) { // a child's size hint changed
            updateGeometry();
            place();
        }
        return QWidget::event(e);
    }
    bool eventFilter(QObject *watched, QEvent *e) override
    {
        if (e->type() == QEvent::Paint && m_scale < 1)
            return true; // drawn scaled by paintEvent
        return QWidget::eventFilter(watched, e);
    }
    void resizeEvent(QResizeEvent *) override { place(); }
    void paintEvent(QPaintEvent *) override
    {
        if (m_scale >= 1)
            return; // the children draw themselves
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        p.setTransform(stageTransform());
        m_well->paintAt(p, m_stageWell.topLeft());
        if (m_glyph)
            m_glyph->paintAt(p, m_stageWell.topLeft() + m_glyph->geometry().topLeft());
        m_label->paintAt(p, m_stageLabel);
    }

public:
    static constexpr int kGapBeside = 6 - WellShell::kMargin; // well's shadow to label

private:
    static constexpr int kShadow = WellShell::kMargin;
    static constexpr int kGapBelow = 3;                  // drawn well to label

    // The natural box, scaled by the fit scale and centred.
    QTransform stageTransform() const
    {
        const QSize natural = sizeHint();
        QTransform t;
        t.translate((width() - natural.width() * m_scale) / 2, (height() - natural.height() * m_scale) / 2);
        t.scale(m_scale, m_scale);
        return t;
    }

    void place()
    {
        const double scale = fitScale();
        if (scale != m_scale) {
            m_scale = scale;
            update();
        }
        if (m_scale >= 1) {
            placeIn(rect(), m_stageWell, m_stageLabel);
            m_well->setGeometry(m_stageWell);
            m_label->setGeometry(m_stageLabel);
            return;
        }
        // Laid out at the natural size, then moved to where they are drawn.
        placeIn(QRect(QPoint(), sizeHint()), m_stageWell, m_stageLabel);
        const QTransform t = stageTransform();
        // At the drawn size where the child allows it (the well's is fixed), about the drawn centre.
        const auto placeDrawn = [&](QWidget *w, const QRect &r) {
            const QRectF f = t.mapRect(QRectF(r));
            const QSize size = QSize(qRound(f.width()), qRound(f.height())).expandedTo(w->minimumSize()).boundedTo(w->maximumSize());
            w->setGeometry(QRect(qRound(f.center().x() - size.width() / 2.0), qRound(f.center().y() - size.height() / 2.0),
                                 size.width(), size.height()));
        };
        placeDrawn(m_well, m_stageWell);
        placeDrawn(m_label, m_stageLabel);
    }

    void placeIn(const QRect &box, QRect &wellRect, QRect &labelRect) const
    {
        const QSize well = m_well->sizeHint();
        const QSize label = m_label->sizeHint();
        QMargins padding = m_padding;
        const int shortBy = std::max(0, sizeHint().height() - box.height());
        const int fromTop = std::min(shortBy, padding.top());
        padding.setTop(padding.top() - fromTop);
        const int fromBottom = std::min(shortBy - fromTop, padding.bottom());
        padding.setBottom(padding.bottom() - fromBottom);
        const int gap = std::max(0, kGapBelow - (shortBy - fromTop - fromBottom));
        const QRect inner = box.marginsRemoved(padding);
        if (m_orientation == Qt::Vertical) {
            wellRect = QRect(inner.left() + (inner.width() - well.width()) / 2, inner.top() - kShadow, well.width(),
                             well.height());
            const int labelWidth = std::min(label.width(), inner.width());
            labelRect = QRect(inner.left() + (inner.width() - labelWidth) / 2,
                              inner.top() + well.height() - 2 * kShadow + gap, labelWidth, label.height());
            return;
        }
        wellRect = QRect(inner.left(), inner.top() + (inner.height() - well.height()) / 2, well.width(), well.height());
        const int labelLeft = inner.left() + well.width() + kGapBeside;
        labelRect = QRect(labelLeft, inner.top() + (inner.height() - label.height()) / 2,
                          std::min(label.width(), inner.right() + 1 - labelLeft), label.height());
    }

    WellShell *m_well;
    RubyTextBlock *m_label;
    GlyphView *m_glyph = nullptr;
    Qt::Orientation m_orientation;
    QMargins m_padding;
    int m_minWidth;
    bool m_shrinks;
    double m_scale = 1;
    QRect m_stageWell;  // natural-size layout, in the stage's coordinates
    QRect m_stageLabel;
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
        auto *glyph = new GlyphView(m_options.glyph, m_options.glyphSize, faded(m_options.glyphColor.value_or(inkColor()), disabled));
        auto *box = new IconWellBox(glyph, m_options.tone);
        box->setDisabledWell(disabled);
        m_well = box;
    }
    LabelTextStyle style;
    style.fontSize = 11;
    style.weight = QFont::DemiBold;
    style.color = faded(inkColor(), disabled);
    m_label = new RubyLabel(label, style);
    auto *body = new WellAndLabel(m_well, m_label, Qt::Vertical, m_options.padding, int(m_options.minWidth), true);
    m_body = body;
    body->setAttribute(Qt::WA_TransparentForMouseEvents);

    m_bounce = new TapBounce(body, 0.9, !disabled);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_bounce);
    if (!disabled)
        setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);
}

double LabeledIconButton::fitScale() const { return static_cast<const WellAndLabel *>(m_body)->fitScale(); }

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
    // The fill shrinks with the body it belongs to.
    const auto *body = static_cast<const WellAndLabel *>(m_body);
    const QRectF box = body->drawnBox().translated(m_body->mapTo(this, QPoint()));
    const double radius = 12 * body->fitScale();
    if (m_options.background) {
        p.setBrush(*m_options.background);
        p.drawRoundedRect(box, radius, radius);
    }
    if (m_down) { // the press ink
        QColor ink = inkColor();
        ink.setAlphaF(0.1);
        p.setBrush(ink);
        p.drawRoundedRect(box, radius, radius);
    }
}

LabeledIconButtonRow::LabeledIconButtonRow(const Label &label, std::function<void()> onTap, QWidget *parent)
    : QWidget(parent), m_onTap(std::move(onTap)), m_well(new IconWell(PalvoIcon::add, 38, WellTone::normal))
{
    LabelTextStyle style;
    style.fontSize = 13;
    style.weight = QFont::DemiBold;
    style.color = ChildFriendlyTheme::schemeFromSeed(PalvoColors::brandOrange).onSurface;
    m_label = new RubyLabel(label, style);
    m_body = new WellAndLabel(m_well, m_label, Qt::Horizontal);
    m_body->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(new TapBounce(m_body, 0.9, true));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);
}

void LabeledIconButtonRow::setShortForm(bool iconOnly)
{
    if (m_label->isHidden() == iconOnly)
        return;
    m_label->setVisible(!iconOnly);
    // The words stay at hand on the pointer and for screen readers.
    setToolTip(iconOnly ? m_label->shownTexts().join(QLatin1Char(' ')) : QString());
    setAccessibleName(m_label->shownTexts().join(QLatin1Char(' ')));
    m_body->updateGeometry();
}

int LabeledIconButtonRow::shortFormSaving() const
{
    return WellAndLabel::kGapBeside + m_label->sizeHint().width();
}

void LabeledIconButtonRow::mousePressEvent(QMouseEvent *e) { m_down = e->button() == Qt::LeftButton; }

void LabeledIconButtonRow::mouseReleaseEvent(QMouseEvent *e)
{
    const bool fire = m_down && rect().contains(e->position().toPoint());
    m_down = false;
    if (fire && m_onTap)
        m_onTap();
}
