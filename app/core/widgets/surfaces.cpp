/*
 * Lays dialogs and panels over the window and paints the headers, chips and marks used in it. For
 * the overlays, a change in the content arrives as a layout request, an event filter turns it into
 * updateGeometry() or an eased height, and a rectangle function works out the place from the size
 * hint and the window size. Closing travels by signals between the content and its ModalBarrier.
 * The painted widgets keep their colours and sizes and draw from them in paintEvent().
 */
#include "surfaces.h"

#include "core/icons/icon_views.h"
#include "core/icons/shadow.h"
#include "core/labels/ruby_text_block.h"
#include "core/motion/motion_enabled.h"
#include "core/theme/child_friendly_theme.h"
#include "dialog_card.h"
#include "dialog_route.h"
#include "modal_barrier.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLayoutItem>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

// ---- dialogs over the window

ContentScrollArea::ContentScrollArea(QWidget *parent) : QScrollArea(parent)
{
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QPalette card = palette(); // the content fills itself: with the dialog card's white
    card.setColor(QPalette::Window, Qt::white);
    setPalette(card);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Without this flag a surrounding layout would not ask for heightForWidth(), and wrapped text
    // would get the height of its plain size hint.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// Read afresh each time: the base caches the first hint and caps it at 24 lines.
QSize ContentScrollArea::sizeHint() const
{
    const int frame = 2 * frameWidth();
    return widget() ? widget()->sizeHint() + QSize(frame, frame) : QScrollArea::sizeHint();
}

QSize ContentScrollArea::minimumSizeHint() const
{
    const QSize base = QScrollArea::minimumSizeHint();
    if (!widget())
        return base;
    // The horizontal bar is off, so content narrower than its minimum would be cut off with no way
    // to reach it. The vertical bar's width is added because it takes its room from the content.
    const int width = widget()->minimumSizeHint().width() + 2 * frameWidth() + verticalScrollBar()->sizeHint().width();
    return {std::max(base.width(), width), base.height()};
}

bool ContentScrollArea::hasHeightForWidth() const { return widget() && widget()->hasHeightForWidth(); }

int ContentScrollArea::heightForWidth(int width) const
{
    // -1 is Qt's answer for a widget whose height does not depend on its width.
    if (!widget())
        return -1;
    // Measured as if the scroll bar took its room: wrapped text then never
    // needs the bar that would narrow it further.
    const int frame = 2 * frameWidth();
    const int h = widget()->heightForWidth(width - frame - verticalScrollBar()->sizeHint().width());
    return (h < 0 ? widget()->sizeHint().height() : h) + frame;
}

bool ContentScrollArea::eventFilter(QObject *watched, QEvent *event)
{
    // QScrollArea filters the events of the widget it holds, so the content's layout requests pass
    // through here. updateGeometry() hands the change on to the layout around the scroll area,
    // which would otherwise keep the old height.
    if (watched == widget() && event->type() == QEvent::LayoutRequest)
        updateGeometry();
    return QScrollArea::eventFilter(watched, event);
}

// Keeps 16 px free on each side and centres the rest. In a 500 x 400 window a dialog that wants
// 300 x 450 with a maximum width of 560 becomes 300 x 368 at (100, 16). The outer max with 0 keeps
// the size from going negative in a window smaller than 32 px.
QRect centredDialogRect(const QWidget *dialog, QSize window, int maxWidth)
{
    const int wanted = std::max(dialog->sizeHint().width(), dialog->minimumSizeHint().width());
    const int w = std::max(0, std::min({maxWidth, window.width() - 32, std::max(wanted, dialog->minimumWidth())}));
    const int forWidth = dialog->hasHeightForWidth() ? dialog->heightForWidth(w) : -1;
    const int h = std::max(0, std::min(forWidth > 0 ? forWidth : dialog->sizeHint().height(), window.height() - 32));
    return {(window.width() - w) / 2, (window.height() - h) / 2, w, h};
}

void openOverWindow(QDialog *dialog, int maxWidth)
{
    // Looked up before the dialog moves into the card, since that replaces its parent. A dialog
    // without a parent has no window to lie over and opens as a window of its own.
    QWidget *window = dialog->parentWidget() ? dialog->parentWidget()->window() : nullptr;
    if (!window) {
        dialog->open();
        return;
    }
    auto *card = new DialogCard(nullptr, 20);
    card->setObjectName(QStringLiteral("dialogCard"));
    auto *holder = new QVBoxLayout(card);
    holder->setContentsMargins(0, 0, 0, 0);
    holder->addWidget(dialog); // a child of the card from here: drawn inside the window
    auto *barrier = new ModalBarrier(
        window, card, [card, maxWidth](QSize size) { return centredDialogRect(card, size, maxWidth); }, true);
    barrier->setFollowsContent(true);
    dialog->show();
    barrier->relayout(); // sizes set while it was shown count
    // The two connections close both sides together. QDialog hides itself before it emits
    // finished, so when the dialog closes first, the visibility check below keeps it from being
    // rejected a second time.
    QObject::connect(dialog, &QDialog::finished, barrier, [barrier] { barrier->finish(); });
    // Hidden once it has finished: a barrier that goes first rejects it.
    QObject::connect(barrier, &ModalBarrier::finished, dialog, [dialog] {
        if (dialog->isVisible())
            dialog->reject();
    });
}

// ---- AdaptiveFormDialog

AdaptiveFormDialog::AdaptiveFormDialog(QWidget *title, QWidget *content, const QList<QWidget *> &actions,
                                       double maxWidth, QWidget *parent)
    : QDialog(parent), m_maxWidth(maxWidth), m_body(new ContentScrollArea(this))
{
    // Title and content scroll together, while the action row is added outside the scroll area and
    // stays in reach however long the form is.
    auto *bodyWidget = new QWidget;
    auto *bodyLayout = new QVBoxLayout(bodyWidget);
    bodyLayout->setContentsMargins(0, 0, 0, 0);
    bodyLayout->addWidget(title);
    bodyLayout->addWidget(content);
    m_body->setWidget(bodyWidget);
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    for (QWidget *a : actions)
        row->addWidget(a);
    auto *column = new QVBoxLayout(this);
    // The stretch of 1 gives spare height to the body, and the buttons keep their own height.
    column->addWidget(m_body, 1);
    column->addLayout(row);
    setMaximumWidth(int(maxWidth));
    // Has to come after the column is made, because relayout() uses layout() without a null check.
    relayout();
}

// A window 800 high with an inset of 350 leaves 450 and is compact; exactly 480 is not.
bool AdaptiveFormDialog::isCompact(double windowHeight, double bottomInset) { return windowHeight - bottomInset < 480; }

bool AdaptiveFormDialog::compact() const
{
    // Measures the window the dialog lies over. Its own height is used just when it has no parent.
    const QWidget *w = parentWidget() ? parentWidget()->window() : this;
    return isCompact(w->height(), m_bottomInset);
}

QMargins AdaptiveFormDialog::outerInsets() const
{
    const int v = compact() ? 8 : 24;
    return QMargins(20, v, 20, v);
}

void AdaptiveFormDialog::setBottomInset(double inset)
{
    m_bottomInset = inset;
    relayout();
}

void AdaptiveFormDialog::relayout() { layout()->setContentsMargins(outerInsets()); }



// ---- anchored panels

QRect AnchoredPanelPlacement::rectFor(QSize window, double contentHeight) const
{
    // Content taller than maxHeight is cut to it here, so the content has to scroll the rest
    // itself.
    const double h = std::min(contentHeight, maxHeight);
    if (centredDialog) {
        const double w = std::min(width, window.width() - 32.0);
        return QRectF((window.width() - w) / 2, (window.height() - h) / 2, w, h).toRect();
    }
    // A placement that is not centred must have top or bottom set, as bottom is read without a
    // check when top is empty. With a window height of 700, bottom 206 and h 300, y is 194.
    const double y = top ? *top : window.height() - *bottom - h;
    return QRectF(left, y, width, h).toRect();
}

// Chooses between a centred dialog in a window narrower than 600 and a panel below or above the
// anchor. The content's height is not known yet, so this gives a limit for it and rectFor() later
// fits the real height in.
AnchoredPanelPlacement placeAnchoredPanel(const QRectF &anchor, QSizeF window, double desiredWidth)
{
    const double W = window.width(), H = window.height();
    AnchoredPanelPlacement p;
    p.width = std::min(desiredWidth, W - 16);
    if (W < 600) {
        p.centredDialog = true;
        // std::clamp needs its lower bound to be no greater than the upper one, hence the inner
        // max: in a window 150 high both bounds are 200.
        p.maxHeight = std::clamp(H - 96, 200.0, std::max(200.0, H));
        return p;
    }
    // Lines up the right edges of panel and anchor, then keeps 8 px to the window's sides. In a
    // window 1000 wide, a panel of 330 for an anchor ending at 996 would start at 666 and is moved
    // to 662; for an anchor ending at 200 it would start at -130 and is moved to 8.
    p.left = std::clamp(anchor.right() - p.width, 8.0, std::max(W - p.width - 8, 8.0));
    // With H 800 and an anchor from 620 to 660, 140 px remain below, so the panel opens upwards.
    // Its bottom edge lies at 614, 6 px above the anchor, and its limit of 604 leaves 10 px free
    // at the window's top.
    const bool upwards = H - anchor.bottom() < 200;
    if (upwards) {
        p.bottom = H - anchor.top() + 6;
        p.maxHeight = std::clamp(anchor.top() - 16, 160.0, std::max(160.0, H));
    } else {
        p.top = anchor.bottom() + 6;
        p.maxHeight = std::clamp(H - anchor.bottom() - 16, 160.0, std::max(160.0, H));
    }
    return p;
}

ModalBarrier *showAnchoredPanel(QWidget *anchor, const PanelBuilder &builder,
                                std::function<void(const QVariant &)> done, double desiredWidth)
{
    QWidget *window = anchor ? anchor->window() : nullptr;
    if (!anchor || !window || !anchor->isVisible() || anchor->size().isEmpty() || window->size().isEmpty()) {
        if (done)
            done(QVariant());
        return nullptr;
    }
    const QRectF box(anchor->mapTo(window, QPoint(0, 0)), anchor->size());
    const AnchoredPanelPlacement place = placeAnchoredPanel(box, window->size(), desiredWidth);
    // The content is built before the barrier that must hold it, so its close callback gets this
    // shared cell, filled in afterwards. A close call made while the builder still runs finds it
    // empty and does nothing, and so does one made after the barrier is gone.
    auto closer = std::make_shared<QPointer<ModalBarrier>>();
    QWidget *content = builder(
        [closer](const QVariant &result) {
            if (*closer)
                (*closer)->finish(result);
        },
        place.maxHeight);
    // The placement is fixed at opening, but its rectangle is worked out again from the window
    // size and the content's present hint whenever the barrier asks.
    auto *barrier = new ModalBarrier(
        window, content,
        [place, content](QSize w) { return place.rectFor(w, content->sizeHint().height()); }, true,
        QColor(0, 0, 0, 66));
    barrier->setFollowsContent(true); // the surface eases to its content's new height
    *closer = barrier;
    if (done)
        QObject::connect(barrier, &ModalBarrier::finished, barrier, [done](const QVariant &r) { done(r); });
    return barrier;
}

AnchoredPanelSurface::AnchoredPanelSurface(QWidget *child, double maxHeight, QWidget *parent)
    : QWidget(parent), m_scroll(new QScrollArea(this)), m_maxHeight(maxHeight), m_shape(this)
{
    m_scroll->setWidget(child);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // Lets the white rounded box from paintEvent() show through; an opaque scroll area would cover
    // its corners.
    m_scroll->setStyleSheet(QStringLiteral("background: transparent;"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->addWidget(m_scroll);
    setMaximumHeight(int(maxHeight));
    // A child's new size hint lands as a layout request on the viewport (a plain
    // child) or on the content (one with a layout of its own).
    m_scroll->viewport()->installEventFilter(this);
    child->installEventFilter(this);
    m_shape.setDuration(kShapeMs);
    m_shape.setEasingCurve(QEasingCurve::InOutCubic);
    // Stores the step first and then calls updateGeometry(), so that whoever asks for sizeHint()
    // next gets the new height.
    connect(&m_shape, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_height = v.toDouble();
        updateGeometry();
    });
    connect(&m_shape, &QVariantAnimation::finished, this,
            [this] { m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded); });
}

int AnchoredPanelSurface::naturalHeight() const
{
    // Measured on the content itself: the scroll area's own hint is capped and
    // read once.
    const QWidgetItem content(m_scroll->widget());
    const int width = m_scroll->viewport()->width();
    // Before the first layout the viewport may have no width, and the plain size hint is used.
    const int inner = content.hasHeightForWidth() && width > 0 ? content.heightForWidth(width)
                                                                : content.sizeHint().height();
    const QMargins m = layout()->contentsMargins();
    // Content of 180 with margins of 8 and 8 and no frame gives 196. With a maxHeight of 604,
    // content of 700 gives 604 and scrolls.
    return std::min(inner + m.top() + m.bottom() + 2 * m_scroll->frameWidth(), int(m_maxHeight));
}

QSize AnchoredPanelSurface::sizeHint() const
{
    const QSize natural = QWidget::sizeHint();
    // While the box is easing this reports the height in between, not the target. Before the first
    // show there is no stored height and the natural one is used.
    return {natural.width(), m_height ? int(std::lround(*m_height)) : naturalHeight()};
}

bool AnchoredPanelSurface::eventFilter(QObject *watched, QEvent *event)
{
    // Requests that come before the first show need no animation, as showEvent() measures the
    // height then.
    if (event->type() == QEvent::LayoutRequest && isVisible())
        follow();
    return QWidget::eventFilter(watched, event);
}

void AnchoredPanelSurface::showEvent(QShowEvent *)
{
    if (!m_height)
        m_height = naturalHeight(); // the first shape is not animated
}

void AnchoredPanelSurface::follow()
{
    const double target = naturalHeight();
    const double from = m_height.value_or(target);
    const bool running = m_shape.state() == QAbstractAnimation::Running;
    // A running animation is compared by its end value. While the box eases from 200 to 300, its
    // own resizing can cause more layout requests; at 240 the natural height is still 300, so
    // nothing restarts. Compared with the current 240, it would start over again and again.
    if (target == (running ? m_shape.endValue().toDouble() : from))
        return;
    m_shape.stop();
    if (!motionEnabled(this)) {
        m_height = target;
        updateGeometry();
        return;
    }
    // The scroll bar would flash while the box is between two heights.
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Starts from the height now shown, so a change on the way does not jump: at 240 with a new
    // target of 150 the box turns back from 240.
    m_shape.setStartValue(from);
    m_shape.setEndValue(target);
    m_shape.start();
}

void AnchoredPanelSurface::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A widget cannot paint outside its own rectangle, so the box is drawn smaller and the shadow
    // falls in the space left, with the most room below. The layout margins of 8 keep the child
    // within the box.
    const QRectF box = QRectF(rect()).adjusted(4, 2, -4, -8);
    // Elevation 8: a soft ink shadow below the surface.
    paintBoxShadows(p, box, 16, {BoxShadow{QColor(0, 0, 0, 40), QPointF(0, 4), 10}});
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawRoundedRect(box, 16, 16);
}

// ---- header surface

PalvoHeaderSurface::PalvoHeaderSurface(bool dark, std::optional<QColor> tint, QWidget *child, QWidget *parent)
    : QWidget(parent), m_dark(dark), m_tint(tint)
{
    setAttribute(Qt::WA_StyledBackground, false);
    if (child) {
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(child);
        // With a child the header is as tall as the child asks; without one it fills the space it
        // is given.
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    } else {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    }
}

PalvoHeaderSurface::StatusBarStyle PalvoHeaderSurface::overlayFor(const QColor &color)
{
    // A lightness of exactly 0.5 counts as a dark header and gets light icons.
    return color.toHsl().lightnessF() > 0.5 ? StatusBarStyle::dark : StatusBarStyle::light;
}

QColor PalvoHeaderSurface::inkOn(const QColor &color) { return scaleLightness(color, 0.36); }
QColor PalvoHeaderSurface::lift(const QColor &color) { return withLightness(color, color.toHsl().lightnessF() + 0.05); }
QColor PalvoHeaderSurface::sink(const QColor &color) { return scaleLightness(color, 0.75); }

void PalvoHeaderSurface::setTint(std::optional<QColor> tint)
{
    m_tint = tint;
    update();
}

PalvoHeaderSurface::Look PalvoHeaderSurface::look() const
{
    // A tint wins over m_dark. It brings a border of 3 px and no glow, and its gradient runs from
    // the lifted tint down to the tint itself.
    if (m_tint)
        return {lift(*m_tint), *m_tint, sink(*m_tint), 3, true, false, QColor(255, 255, 255, 179)};
    if (m_dark)
        return {QColor::fromRgba(0xFF2C2218), QColor::fromRgba(0xFF1E1710), QColor::fromRgba(0xFF120D08), 1, false,
                true, QColor(255, 255, 255, 20)};
    return {QColor(Qt::white), QColor::fromRgba(0xFFFFFBF3), QColor::fromRgba(0xFFEDE0CE), 1, true, true,
            QColor(255, 255, 255, 179)};
}

void PalvoHeaderSurface::paintEvent(QPaintEvent *)
{
    const Look l = look();
    QPainter p(this);
    // The drop shadow lies under the bottom edge, inside our box.
    const double shadow = l.dropShadow ? 3 : 0;
    // At a height of 60 with a shadow the box covers 0 to 57 and the strip below it 57 to 60.
    // QRectF's bottom() is the true edge, so the two neither overlap nor leave a gap.
    const QRectF box(0, 0, width(), height() - shadow);
    if (l.dropShadow)
        p.fillRect(QRectF(0, box.bottom(), width(), shadow), QColor::fromRgba(0x144A3A2A));
    QLinearGradient g(box.topLeft(), box.bottomLeft());
    g.setColorAt(0, l.gradientTop);
    g.setColorAt(1, l.gradientBottom);
    p.fillRect(box, g);
    if (l.glow) {
        // Puts the glow near the top right corner: at a width of 400 its centre is at x 384. For a
        // box 57 high the radius is 85.5.
        const QPointF centre(box.center().x() + 0.92 * box.width() / 2, box.top());
        QRadialGradient glow(centre, 1.5 * std::min(box.width(), box.height()));
        glow.setColorAt(0, QColor::fromRgba(0x1AFF9C2A));
        // The same colour with zero alpha, so the glow fades out without shifting its hue.
        glow.setColorAt(1, QColor::fromRgba(0x00FF9C2A));
        p.fillRect(box, glow);
    }
    // The highlight and the border come last because the gradient and the glow fill the whole box
    // and would cover them.
    p.fillRect(QRectF(0, 0, width(), 1), l.highlight);
    p.fillRect(QRectF(0, box.bottom() - l.borderWidth, width(), l.borderWidth), l.border);
}

// ---- place chip

namespace {
// Left inset 5, circle 30 and gap 9 make 44; paintEvent() draws the circle with the same 5 and 30,
// so they must change together.
constexpr int kPlaceChipTitleStart = 5 + 30 + 9;
} // namespace

PalvoPlaceChip::PalvoPlaceChip(const QColor &color, PalvoIcon icon, const Label &label, QWidget *parent)
    : QWidget(parent), m_color(color), m_icon(icon)
{
    auto *row = new QHBoxLayout(this);
    // The title starts after the painted white circle and a 9 px gap (a box
    // layout puts no spacing beside a spacer, so the margin holds both).
    row->setContentsMargins(kPlaceChipTitleStart, 5, 16, 5);
    LabelTextStyle style;
    style.fontSize = 19;
    style.weight = QFont::Black;
    style.color = labelColor();
    auto *title = new RubyLabel(label, style);
    title->setElided(true); // an over-long title ends in an ellipsis inside the pill
    row->addWidget(title);
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
}

void PalvoPlaceChip::resizeEvent(QResizeEvent *event)
{
    // The title ends where the pill's round end begins; the height (a reading
    // above the title makes it taller) decides the radius.
    QLayout *row = layout();
    // A pill 40 high has a radius of 20, so the title stops 20 px before the end; at a height of
    // 30 the minimum of 16 applies.
    const int end = std::max(16, height() / 2);
    if (row->contentsMargins().right() != end)
        row->setContentsMargins(kPlaceChipTitleStart, 5, end, 5);
    QWidget::resizeEvent(event);
}

QColor PalvoPlaceChip::labelColor() const { return scaleLightness(m_color, 0.42); }

void PalvoPlaceChip::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(m_color);
    p.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
    const QRectF circle(5, (height() - 30) / 2.0, 30, 30);
    p.setBrush(QColor::fromRgba(0xF2FFFFFF));
    p.drawEllipse(circle);
    // The 19 px icon shares the circle's centre at x 20, so it spans 10.5 to 29.5.
    paintPalvoIcon(p, QRectF(circle.center() - QPointF(9.5, 9.5), QSizeF(19, 19)), m_icon, false, false);
}

// ---- painted marks

SquareMark::SquareMark(double size, Painter paint, QWidget *parent) : QWidget(parent), m_size(size), m_paint(paint)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(sizeHint());
}

// Rounded up so that a fractional size is not cut off: 18.5 gives a widget of 19 px with the mark
// painted in 18.5.
QSize SquareMark::sizeHint() const { return QSize(qCeil(m_size), qCeil(m_size)); }

void SquareMark::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // The mark's static function is passed in at construction, so subclasses need no paintEvent()
    // of their own, and the same function can draw into another painter.
    m_paint(p, QRectF(0, 0, m_size, m_size));
}

void PalvoCloseMark::paint(QPainter &p, const QRectF &box)
{
    const double s = box.width();
    // The painter belongs to the caller, so its pen and render hints are put back at the end.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::white, 0.17 * s, Qt::SolidLine, Qt::RoundCap));
    // Maps fractions of the box to points. The width scales both axes, so the box is taken to be
    // square: at a size of 20 the strokes run between 5.6 and 14.4 and are 3.4 wide.
    auto at = [&](double fx, double fy) { return box.topLeft() + QPointF(fx * s, fy * s); };
    p.drawLine(at(0.28, 0.28), at(0.72, 0.72));
    p.drawLine(at(0.72, 0.28), at(0.28, 0.72));
    p.restore();
}


void PalvoPGlyph::paint(QPainter &p, const QRectF &box)
{
    const double s = box.width();
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::white, 0.139 * s, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // drawPath() fills even an open path with the current brush, so a brush left by the caller
    // would fill the bowl.
    p.setBrush(Qt::NoBrush);
    auto at = [&](double fx, double fy) { return box.topLeft() + QPointF(fx * s, fy * s); };
    QPainterPath path;
    path.moveTo(at(0.34, 0.80)); // the stem
    path.lineTo(at(0.34, 0.22));
    path.lineTo(at(0.52, 0.22)); // the bowl
    // Both control points lie at 0.78, but the curve itself reaches 0.715 at its widest, halfway
    // down the bowl.
    path.cubicTo(at(0.78, 0.22), at(0.78, 0.56), at(0.52, 0.56));
    path.lineTo(at(0.34, 0.56));
    p.drawPath(path);
    p.restore();
}
