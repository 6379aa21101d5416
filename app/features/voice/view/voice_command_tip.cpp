/*
 * Shows a speech bubble above a control on hover or long press and animates it in and out. The
 * event filter turns pointer events into show() and hide(), which create the bubble as a child of
 * the window and start a run, a timed change between 0 and 1. While a run lasts, a periodic timer
 * asks for repaints, and the graphics effect reads opacity and scale back from the tip at each
 * draw. The effect holds a reference to the tip, so the bubble must not outlive it.
 */
#include "voice_command_tip.h"

#include "voice_help_content.h"

#include "core/i18n/l10n.h"
#include "core/icons/icon_views.h"
#include "features/settings/model/settings_state.h"
#include "features/voice/model/voice_locales.h"

#include <QEasingCurve>
#include <QEvent>
#include <QGraphicsEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr int kTipTail = 12;
constexpr double kTipShadowSigma = 6;
constexpr int kTipShadowDrop = 3;
// The largest scale the elastic curve reaches, with room to spare.
constexpr double kTipMaxScale = 1.2;

// The body ends kTipTail above the bottom and the tail fills the rest: at 260 by 100 the body
// stops at 88, and the tail runs from 118 to 142 down to its point at (130, 100). Uniting the two
// gives one contour, so the border is not drawn across the seam.
QPainterPath tipOutline(double w, double h)
{
    QPainterPath body;
    body.addRoundedRect(QRectF(0, 0, w, h - kTipTail), 18, 18);
    QPainterPath tail;
    tail.moveTo(w / 2 - kTipTail, h - kTipTail);
    tail.lineTo(w / 2, h);
    tail.lineTo(w / 2 + kTipTail, h - kTipTail);
    tail.closeSubpath();
    return body.united(tail);
}

// A normal blur of the outline, black at 35 %, with its margin of three sigma.
QImage tipShadow(QSize size)
{
    // Sigma 6 gives a margin of 18 and a kernel of 37 weights; a 260 by 100 bubble needs a 296 by
    // 136 image.
    const int m = int(std::ceil(3 * kTipShadowSigma));
    const int w = size.width() + 2 * m, h = size.height() + 2 * m;
    QImage mask(w, h, QImage::Format_Alpha8);
    mask.fill(0);
    {
        QPainter p(&mask);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillPath(tipOutline(size.width(), size.height()).translated(m, m), Qt::black);
    }
    std::vector<double> kernel(std::size_t(2 * m + 1));
    double sum = 0;
    for (int i = -m; i <= m; ++i)
        sum += kernel[std::size_t(i + m)] = std::exp(-double(i * i) / (2 * kTipShadowSigma * kTipShadowSigma));
    // With weights that sum to 1, fully covered areas stay at 1, and the darkest shadow alpha is
    // 255 * 0.35, rounded to 89.
    for (double &k : kernel)
        k /= sum;
    std::vector<double> a(std::size_t(w * h)), b(std::size_t(w * h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            a[std::size_t(y * w + x)] = mask.constScanLine(y)[x] / 255.0;
    // A Gaussian blur splits into a horizontal pass into b and a vertical pass over b, so a pixel
    // costs 2 * 37 samples instead of 37 * 37. Samples outside the image count as transparent.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double v = 0;
            for (int i = -m; i <= m; ++i)
                if (x + i >= 0 && x + i < w)
                    v += kernel[std::size_t(i + m)] * a[std::size_t(y * w + x + i)];
            b[std::size_t(y * w + x)] = v;
        }
    QImage out(w, h, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < h; ++y) {
        auto *line = reinterpret_cast<QRgb *>(out.scanLine(y));
        for (int x = 0; x < w; ++x) {
            double v = 0;
            for (int i = -m; i <= m; ++i)
                if (y + i >= 0 && y + i < h)
                    v += kernel[std::size_t(i + m)] * b[std::size_t((y + i) * w + x)];
            // Black has zero colour channels at any alpha, so the value is already premultiplied.
            line[x] = qRgba(0, 0, 0, qRound(255 * 0.35 * std::clamp(v, 0.0, 1.0)));
        }
    }
    return out;
}

// Draws the bubble with its shadow at the opening run's opacity and scale,
// about the bubble's bottom centre; it may spill past the bubble's box.
class TipSpring : public QGraphicsEffect
{
public:
    explicit TipSpring(const VoiceCommandTip &tip) : m_tip(tip) {}

    // This has to contain whatever draw() paints at any moment of the spring, so it assumes the
    // largest scale, and a frame needs just a repaint, not a new bounding rectangle. For a box of
    // 260 by 100 at the origin, the shadow's top at -15 moves to -38 when scaled by 1.2 about y =
    // 100.
    QRectF boundingRectFor(const QRectF &rect) const override
    {
        const double m = std::ceil(3 * kTipShadowSigma);
        const QRectF shadowed = rect.adjusted(-m, -m + kTipShadowDrop, m, m + kTipShadowDrop);
        const QPointF pivot(rect.center().x(), rect.bottom());
        return QTransform::fromTranslate(pivot.x(), pivot.y())
            .scale(kTipMaxScale, kTipMaxScale)
            .translate(-pivot.x(), -pivot.y())
            .mapRect(shadowed)
            .united(shadowed);
    }

protected:
    void draw(QPainter *painter) override
    {
        const double opacity = m_tip.bubbleOpacity();
        if (opacity <= 0)
            return;
        QPoint offset;
        const QPixmap source = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::NoPad);
        const QRectF box = sourceBoundingRect(Qt::LogicalCoordinates);
        // The blur is costly, so its image is kept across frames and made again when the bubble's
        // size changes.
        if (m_shadow.isNull() || m_shadowFor != box.size().toSize()) {
            m_shadowFor = box.size().toSize();
            m_shadow = tipShadow(m_shadowFor);
        }
        const double s = m_tip.bubbleScale();
        const QPointF pivot(box.center().x(), box.bottom());
        painter->save();
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        painter->setOpacity(painter->opacity() * opacity);
        // Moving the pivot to the origin for the scaling and back afterwards keeps the tail's
        // point still while the bubble grows.
        painter->translate(pivot);
        painter->scale(s, s);
        painter->translate(-pivot);
        const double m = std::ceil(3 * kTipShadowSigma);
        painter->drawImage(box.topLeft() + QPointF(-m, -m + kTipShadowDrop), m_shadow);
        painter->drawPixmap(offset, source);
        painter->restore();
    }

private:
    const VoiceCommandTip &m_tip;
    QImage m_shadow;
    QSize m_shadowFor;
};

// The orange bubble with its tail at the bottom centre.
class TipBubble : public QWidget
{
public:
    TipBubble(const QString &heading, const QStringList &lines, QWidget *window) : QWidget(window)
    {
        setObjectName(QStringLiteral("voiceTipBubble"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        // Whatever the page's style, only the painted outline is opaque.
        setStyleSheet(QStringLiteral("#voiceTipBubble, #voiceTipBubble * { background: transparent; }"));
        auto *column = new QVBoxLayout(this);
        // The bottom margin is the top's 10 plus the tail's 12, which keeps the text inside the
        // body.
        column->setContentsMargins(14, 10, 14, 22);
        auto *head = new QHBoxLayout;
        head->addWidget(new PalvoIconView(PalvoIcon::mic, 16, true, false, this));
        auto *title = new QLabel(heading, this);
        title->setStyleSheet(QStringLiteral("color: white; font-size: 13px; font-weight: bold;"));
        head->addWidget(title, 1);
        column->addLayout(head);
        for (const QString &line : lines) {
            auto *l = new QLabel(line, this);
            l->setObjectName(QStringLiteral("tipLine"));
            l->setStyleSheet(QStringLiteral("color: white; font-size: 17px; font-weight: 900;"));
            column->addWidget(l);
        }
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const double w = width(), h = height();
        const QPainterPath shape = tipOutline(w, h);
        QLinearGradient fill(0, 0, w, h);
        fill.setColorAt(0, QColor(0xFF, 0xB3, 0x47));
        fill.setColorAt(1, QColor(0xFF, 0x7E, 0x3C));
        p.fillPath(shape, fill);
        p.setPen(QPen(QColor(255, 255, 255, int(255 * 0.7)), 2));
        p.drawPath(shape);
    }
};

} // namespace

VoiceCommandTip::VoiceCommandTip(QWidget *control, QList<VoiceCommand> commands, BoolState &enabled,
                                 VoiceFeatureAvailability &available, ActiveVoiceLocaleConfig &config, Clock &clock)
    : QObject(control), m_control(control), m_commands(std::move(commands)), m_enabled(enabled),
      m_available(available), m_config(config), m_clock(clock)
{
    control->installEventFilter(this);
}

// The bubble belongs to the window, not to the control, so it has to be deleted here. If the
// window deleted it first, the guarded pointer is null and the delete does nothing.
VoiceCommandTip::~VoiceCommandTip()
{
    // The control leaves the screen: its bubble goes at once, without the animation.
    delete m_bubble.data();
}

VoiceCommandTip *VoiceCommandTip::attach(const std::optional<VoiceTipServices> &services, QWidget *control,
                                         QList<VoiceCommand> commands)
{
    if (!control || !services)
        return nullptr;
    return new VoiceCommandTip(control, std::move(commands), services->enabled, services->available, services->config,
                               services->clock);
}

QStringList VoiceCommandTip::lines() const
{
    // Read at each call, so a bubble opened after a language change has the new wake word, while
    // one already open keeps its text.
    const VoiceLocaleConfig &config = m_config.value();
    QStringList out;
    for (VoiceCommand command : m_commands)
        if (const std::optional<QString> phrase = voiceTipPhrase(command, config))
            out << QStringLiteral("「") + config.wakeWord + QStringLiteral("、") + *phrase + QStringLiteral("」");
    return out;
}

bool VoiceCommandTip::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_control || !m_enabled.value() || !m_available.value() || m_commands.isEmpty())
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::Enter:
        show();
        break;
    case QEvent::Leave:
        // A press still pending would otherwise open the tip after the pointer has left.
        m_longPress.reset();
        hide();
        break;
    case QEvent::MouseButtonPress:
        // The press still reaches the control; held long enough, it opens the tip.
        m_longPress = m_clock.singleShot(usFromMs(kLongPressMs), [this] {
            auto done = std::move(m_longPress);
            show();
        });
        break;
    case QEvent::MouseButtonRelease:
        m_longPress.reset();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void VoiceCommandTip::show()
{
    if (!m_bubble) {
        QWidget *window = m_control->window();
        // The bubble needs an enclosing window other than the control itself to sit in; without
        // one nothing is created and no timer starts.
        if (!m_control->isVisible() || !window || window == m_control)
            return;
        const QPoint anchor = m_control->mapTo(window, QPoint(m_control->width() / 2, 0));
        const QString heading = localizationsOf(m_control) ? l10n(m_control).vh49() : QString();
        auto *bubble = new TipBubble(heading, lines(), window);
        const int height = bubble->sizeHint().height();
        const int W = window->width();
        const int H = window->height();
        // Centred on the control but kept kEdge from the window's sides: an anchor at x = 100
        // would give -30 and becomes 8. The qMax keeps the upper bound from dropping below the
        // lower one in a narrow window, which std::clamp does not allow.
        const int left = std::clamp(anchor.x() - kWidth / 2, kEdge, qMax(kEdge, W - kWidth - kEdge));
        // Measured from the window's bottom to leave 10 pixels above the control: with H = 600 and
        // the anchor at y = 500 this is 110, so the bubble ends at 490.
        const int fromBottom = std::clamp(H - anchor.y() + 10, kEdge, H);
        bubble->setGeometry(left, H - fromBottom - height, kWidth, height);
        bubble->setGraphicsEffect(new TipSpring(*this));
        m_bubble = bubble;
        // An earlier close leaves its own starting value here, so opening has to reset it.
        m_runFrom = 0;
        run(1, kOpenMs);
        bubble->show();
        bubble->raise();
    }
    m_autoHide = m_clock.singleShot(usFromMs(kAutoHideMs), [this] {
        // Moved out first because hide() resets m_autoHide, which would destroy the timer whose
        // callback is still running.
        auto done = std::move(m_autoHide);
        hide();
    });
}

void VoiceCommandTip::hide(bool immediate)
{
    m_autoHide.reset();
    if (!m_bubble)
        return;
    if (immediate) {
        m_closing.reset();
        m_frames.reset();
        delete m_bubble.data();
        return;
    }
    // A second hide leaves the running close alone instead of starting its time again.
    if (m_closing)
        return;
    // Taken before run() replaces the start time and target. Leaving 140 ms into the 280 ms
    // opening closes from 0.5 rather than jumping to 1.
    m_runFrom = animationValue();
    run(0, kCloseMs);
    const QPointer<QWidget> closing = m_bubble;
    m_closing = m_clock.singleShot(usFromMs(kCloseMs), [this, closing] {
        auto done = std::move(m_closing);
        // Only the bubble that was open when the close began.
        if (closing && closing == m_bubble) {
            m_frames.reset();
            delete m_bubble.data();
        }
    });
}

// Starts a run from m_runFrom, which the caller sets beforehand. Progress comes from the clock and
// not from counted ticks, so late ticks skip frames without lengthening the run. Each tick asks
// for a repaint before testing for the end, so the final value is drawn too.
void VoiceCommandTip::run(double to, qint64 ms)
{
    m_runTo = to;
    m_runStartUs = m_clock.nowUs();
    m_runMs = ms;
    m_frames = m_clock.periodic(usFromMs(16), [this] {
        if (m_bubble && m_bubble->graphicsEffect())
            m_bubble->graphicsEffect()->update();
        if (m_clock.nowUs() - m_runStartUs >= usFromMs(m_runMs))
            m_frames.reset();
    });
}

double VoiceCommandTip::animationValue() const
{
    if (!m_bubble)
        return 0;
    // Linear in time: a close from 1 to 0 over 180 ms stands at 0.5 after 90 ms.
    const double p = std::clamp(double(m_clock.nowUs() - m_runStartUs) / double(usFromMs(m_runMs)), 0.0, 1.0);
    return m_runFrom + (m_runTo - m_runFrom) * p;
}

double VoiceCommandTip::bubbleOpacity() const { return std::clamp(animationValue(), 0.0, 1.0); }

double VoiceCommandTip::bubbleScale() const
{
    // An elastic ease-out: overshoots 1 and settles.
    QEasingCurve elastic(QEasingCurve::OutElastic);
    elastic.setAmplitude(1);
    elastic.setPeriod(0.4);
    // Progress 0 gives 0.4 and progress 1 gives 1. At 0.2 the curve reaches 1.25, so the scale is
    // 1.15, below the kTipMaxScale that the effect's bounds rely on.
    return 0.4 + 0.6 * elastic.valueForProgress(bubbleOpacity());
}
