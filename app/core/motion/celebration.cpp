/*
 * Shows a Lottie asset over an active control or as a badge, with a fallback when it can't play.
 * Each widget probes its asset once in the constructor and creates its LottieView only when sync()
 * first finds it wanted. sync() runs on show and when the animations setting changes, and for the
 * overlay also from setActive(). The badge works out its mode afresh on each paint and draws the
 * icon itself unless the view does the drawing.
 */
#include "celebration.h"

#include "core/icons/icon_views.h"
#include "core/log.h"
#include "core/widgets/kit_services.h"
#include "curves.h"
#include "lottie_view.h"
#include "motion_enabled.h"

#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace {
constexpr char kCelebrationLogTag[] = "Lottie";
} // namespace

AssetProbe AssetProbe::run(const QString &assetPath)
{
    LottieAnimation::Loaded loaded = LottieAnimation::load(assetPath);
    if (!loaded.animation && !loaded.missing)
        palvoLog(kCelebrationLogTag, QStringLiteral("%1 could not be played: %2").arg(assetPath, loaded.error));
    return {loaded.animation};
}

namespace {

// Follows the animations setting of the tree the view sits in.
void followSetting(QWidget *view, QPointer<AnimationsSetting> &held, const std::function<void()> &onChange)
{
    // The setting depends on where the view sits in the widget tree, hence the call from showEvent
    // rather than the constructor. Comparing with the held one avoids a second connection on each
    // show.
    AnimationsSetting *s = animationsSettingFor(view);
    if (s && held != s) {
        held = s;
        QObject::connect(held, &AnimationsSetting::changed, view, onChange);
    }
}

} // namespace

AnimatedActiveOverlay::AnimatedActiveOverlay(QWidget *child, const QString &asset, bool active, QWidget *parent)
    : QWidget(parent), m_child(child), m_probe(AssetProbe::run(asset)), m_active(active)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (child)
        layout->addWidget(child);
}

// The view may belong to our parent, which would keep it after us. If the parent deleted it first,
// the QPointer is null and this does nothing.
AnimatedActiveOverlay::~AnimatedActiveOverlay() { delete m_view; }

void AnimatedActiveOverlay::setActive(bool active)
{
    m_active = active;
    sync();
}

bool AnimatedActiveOverlay::overlayShown() const { return m_view && !m_view->isHidden(); }

void AnimatedActiveOverlay::showEvent(QShowEvent *)
{
    followSetting(this, m_setting, [this] { sync(); });
    sync();
}

void AnimatedActiveOverlay::moveEvent(QMoveEvent *) { place(); }
void AnimatedActiveOverlay::resizeEvent(QResizeEvent *) { place(); }

void AnimatedActiveOverlay::sync()
{
    const bool show = m_active && m_probe.found() && animationsEnabled(this);
    if (show && !m_view) {
        QWidget *host = parentWidget() ? parentWidget() : this;
        m_view = new LottieView(m_probe.animation, QSize(64, 64), host);
        auto *fade = new QGraphicsOpacityEffect(m_view);
        fade->setOpacity(0.5);
        m_view->setGraphicsEffect(fade);
    }
    if (m_view) {
        // A view on the parent doesn't hide with us, so our own visibility counts too:
        // setActive(true) before the first show leaves it hidden until showEvent.
        m_view->setVisible(show && isVisible());
        if (show) {
            place();
            m_view->raise();
        }
    }
}

void AnimatedActiveOverlay::place()
{
    if (!m_view)
        return;
    // Negative for a control under 64 pixels: at 40 wide x is -12, an overhang of 12 on both
    // sides.
    QPoint topLeft((width() - 64) / 2, (height() - 64) / 2);
    if (m_view->parentWidget() != this)
        topLeft = mapTo(m_view->parentWidget(), topLeft);
    m_view->move(topLeft);
}

AnimatedBadge::AnimatedBadge(const QString &asset, PalvoIcon icon, double size, QColor color, BadgeMotion motion,
                             QWidget *parent)
    : QWidget(parent), m_icon(icon), m_size(size), m_color(color), m_motion(motion), m_probe(AssetProbe::run(asset)),
      m_ctl(this), m_rippleCtl(this)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(sizeHint());
    m_ctl.setDuration(1800); // 900 ms forth, 900 ms back
    m_ctl.setKeyValueAt(0, 0.0);
    m_ctl.setKeyValueAt(0.5, 1.0);
    m_ctl.setKeyValueAt(1, 0.0);
    m_ctl.setLoopCount(-1);
    m_rippleCtl.setDuration(1600);
    m_rippleCtl.setStartValue(0.0);
    m_rippleCtl.setEndValue(1.0);
    m_rippleCtl.setLoopCount(-1);
    connect(&m_ctl, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    m_ctl.start();
    m_rippleCtl.start();
}

AnimatedBadge::~AnimatedBadge() = default;

QSize AnimatedBadge::sizeHint() const
{
    // Room for the hop and the tilt.
    const int s = qCeil(m_size * 1.2);
    // The default 96 gives 115.2, rounded up to 116.
    return QSize(s, s);
}

AnimatedBadge::Mode AnimatedBadge::mode() const
{
    if (!animationsEnabled(this))
        return Mode::still;
    return m_probe.found() ? Mode::vector : Mode::coded;
}

PaintPose AnimatedBadge::codedPose(BadgeMotion motion, double c)
{
    PaintPose p;
    switch (motion) {
    case BadgeMotion::bounce: {
        // a runs from -1 to 1. At c = 0 the icon is tilted -5.7 degrees with no lift, at a = 0 it
        // is upright and 8 units up, at c = 1 tilted +5.7 degrees and down again.
        const double a = MotionCurves::easeOutCubic().valueForProgress(std::clamp(c, 0.0, 1.0)) * 2 - 1;
        p.rotationDeg = 0.1 * a * 180 / M_PI;
        p.offset = QPointF(0, -8 * (1 - std::abs(a)));
        break;
    }
    }
    return p;
}

PaintPose AnimatedBadge::currentPose() const
{
    return mode() == Mode::coded ? codedPose(m_motion, m_ctl.currentValue().toDouble()) : PaintPose{};
}

void AnimatedBadge::showEvent(QShowEvent *)
{
    followSetting(this, m_setting, [this] { sync(); });
    sync();
}

void AnimatedBadge::sync()
{
    const bool vector = mode() == Mode::vector;
    if (vector && !m_view) {
        m_view = new LottieView(m_probe.animation, QSize(96, 96), this);
        m_view->move((width() - 96) / 2, (height() - 96) / 2);
    }
    if (m_view)
        m_view->setVisible(vector);
    // Needed in both directions: paintEvent draws the icon or leaves it to the view.
    update();
}

void AnimatedBadge::paintEvent(QPaintEvent *)
{
    if (mode() == Mode::vector)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF centre = rect().center() + QPointF(0.5, 0.5);
    const PaintPose pose = currentPose();
    // Moved before it is rotated, so the hop stays vertical and the icon turns about its own
    // centre.
    p.translate(centre + pose.offset);
    p.rotate(pose.rotationDeg);
    paintPalvoIcon(p, QRectF(-m_size / 2, -m_size / 2, m_size, m_size), m_icon, false, false);
}
