/*
 * Draws a round metronome button and animates it from the player's state. onState filters the
 * controller's changes, stores the fields shown, and starts the swing and the pulse; the animation
 * then writes m_swing step by step and repaints the face. The face keeps no state: it reads the
 * button's fields at each paint and sends a press out as dialogRequested.
 */
#include "metronome_fab.h"

#include "features/player/model/player_controller.h"

#include "core/motion/pulse.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include <cmath>

// All measures are fractions of the box, so the drawing scales with it; in a 36-pixel box the pen
// is 2.88 wide. The painter's state is restored at the end.
void paintMetronomeIcon(QPainter &p, const QRectF &box, const QColor &color, double swing)
{
    const double w = box.width(), h = box.height();
    const auto at = [&](double x, double y) { return QPointF(box.left() + x * w, box.top() + y * h); };
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QPen outline(color, 0.08 * w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(outline);
    p.setBrush(Qt::NoBrush);
    QPainterPath body;
    body.moveTo(at(0.32, 0.15));
    body.lineTo(at(0.68, 0.15));
    body.lineTo(at(0.88, 0.92));
    body.lineTo(at(0.12, 0.92));
    body.closeSubpath();
    p.drawPath(body);
    p.drawLine(at(0.06, 0.92), at(0.94, 0.92));
    const QPointF pivot = at(0.5, 0.78);
    // With the origin moved to the pivot, the rotation turns the arm about its foot. From here y
    // is relative to the pivot and negative values point up.
    p.translate(pivot);
    p.rotate(swing * 20);
    p.drawLine(QPointF(0, 0), QPointF(0, -0.73 * h));
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawRect(QRectF(-0.1 * w, -0.58 * h - 0.05 * h, 0.2 * w, 0.1 * h));
    p.rotate(-swing * 20);
    p.drawEllipse(QPointF(0, 0), 0.048 * w, 0.048 * w);
    p.restore();
}

class MetronomeFab::Face : public QWidget
{
public:
    explicit Face(MetronomeFab *fab) : QWidget(fab), m_fab(fab) { setCursor(Qt::PointingHandCursor); }
    QSize sizeHint() const override { return QSize(kSize, kSize); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The inset of 2 leaves room for the shadow, which is drawn 2 lower and so still ends
        // inside the widget.
        const QRectF circle = QRectF(rect()).adjusted(2, 2, -2, -2);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 50)); // a soft shadow under the raised button
        p.drawEllipse(circle.translated(0, 2));
        p.setBrush(m_fab->m_enabled ? QColor::fromRgba(0xFFE0B01C) : QColor(0, 0, 0, 138));
        p.drawEllipse(circle);
        const QColor ink = m_fab->m_enabled ? QColor(Qt::white) : QColor(255, 255, 255, 178);
        // When lit, the icon moves up 4 to make room for the tempo. On a 64-pixel face its box
        // runs from 10 to 46 and the number from 44 to 56.
        const QRectF icon(circle.center().x() - 18, circle.center().y() - 18 - (m_fab->m_enabled ? 4 : 0), 36, 36);
        paintMetronomeIcon(p, icon, ink, m_fab->m_swing);
        if (m_fab->m_enabled) {
            QFont f = font();
            f.setPixelSize(10);
            f.setBold(true);
            p.setFont(f);
            p.setPen(Qt::white);
            const QRectF number(circle.left(), circle.bottom() - 6 - 12, circle.width(), 12);
            p.drawText(number, Qt::AlignCenter, QString::number(m_fab->m_bpm));
        }
    }
    // Acts on the press, without waiting for the release.
    void mousePressEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton)
            Q_EMIT m_fab->dialogRequested();
    }

private:
    MetronomeFab *m_fab;
};

MetronomeFab::MetronomeFab(PlayerController &controller, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("metronomeFab"));
    m_face = new Face(this);
    m_pulse = new AnimatedPulse(m_face, std::chrono::milliseconds(900), 1.1, false, this);
    m_swingAnimation = new QVariantAnimation(this);
    m_swingAnimation->setDuration(kSwingMs);
    m_swingAnimation->setEasingCurve(QEasingCurve::InOutCubic);
    connect(m_swingAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_swing = v.toDouble();
        m_face->update();
    });
    connect(&controller, &PlayerController::changed, this, &MetronomeFab::onState);
    onState(controller.state());
}

QWidget *MetronomeFab::face() const { return m_face; }

bool MetronomeFab::isPulsing() const { return m_pulse->isActive(); }

void MetronomeFab::onState(const PlayerState &s)
{
    const bool running = s.metronomeEnabled && !s.abCountdown;
    // m_seen lets the first state through even if it equals the members' defaults. running is
    // compared too, because a countdown can change it alone.
    if (m_seen && s.metronomeEnabled == m_enabled && s.metronomeBpm == m_bpm && s.metronomeBeat == m_beat &&
        running == m_running)
        return;
    m_seen = true;
    ++m_rebuilds;
    m_enabled = s.metronomeEnabled;
    m_bpm = s.metronomeBpm;
    m_beat = s.metronomeBeat;
    m_running = running;
    // A running metronome leans fully to one side or the other by m_beat; a stopped one returns
    // upright.
    const double target = running ? (m_beat ? 1.0 : -1.0) : 0.0;
    if (target != m_swingTarget) {
        m_swingTarget = target;
        m_swingAnimation->stop();
        // Starts from the current swing, so a beat that interrupts a movement at 0.4 turns back
        // from there without a jump.
        m_swingAnimation->setStartValue(m_swing);
        m_swingAnimation->setEndValue(target);
        m_swingAnimation->start();
    }
    m_pulse->setActive(running);
    m_face->update();
}

// No layout manages the pulse, so it is fitted to the button by hand.
void MetronomeFab::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_pulse->setGeometry(rect());
}
