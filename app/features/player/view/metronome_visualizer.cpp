/*
 * Turns the player's metronome state into a painted beat. State changes from the controller arrive
 * in onState, which keeps the running flag and the beat side and restarts two animations. Their
 * ticks write the rod angle and the dot level and ask for a repaint; paintEvent draws from those
 * two values alone, in the look that shown() gives.
 */
#include "metronome_visualizer.h"

#include "features/player/model/player_controller.h"
#include "features/settings/model/settings_state.h"

#include <QPainter>
#include <QVariantAnimation>

MetronomeVisualizer::MetronomeVisualizer(PlayerController &controller, MetronomeVisualModeState &mode, QWidget *parent)
    : QWidget(parent), m_mode(mode)
{
    setObjectName(QStringLiteral("beatDisplay"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_rod = new QVariantAnimation(this);
    m_rod->setDuration(200);
    m_rod->setEasingCurve(QEasingCurve::InOutCubic);
    connect(m_rod, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_angle = v.toDouble();
        update();
    });
    m_pulse = new QVariantAnimation(this);
    m_pulse->setDuration(80);
    m_pulse->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_pulse, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_dot = v.toDouble();
        update();
    });
    connect(&controller, &PlayerController::changed, this, &MetronomeVisualizer::onState);
    // Both animations run whatever the look, so a switch needs only a repaint.
    connect(&m_mode, &MetronomeVisualModeState::changed, this, [this] { update(); });
    // Takes up the state already there; must come after both animations exist, since follow() uses
    // them.
    onState(controller.state());
}

std::optional<MetronomeVisualMode> MetronomeVisualizer::shown() const
{
    if (!m_running || m_mode.value() == MetronomeVisualMode::hidden)
        return std::nullopt;
    return m_mode.value();
}

void MetronomeVisualizer::onState(const PlayerState &s)
{
    const bool running = s.metronomeEnabled && !s.abCountdown;
    // Other player changes end here; otherwise each would restart a swing midway with its full
    // duration.
    if (running == m_running && s.metronomeBeat == m_beat)
        return;
    m_running = running;
    m_beat = s.metronomeBeat;
    follow();
    update();
}

void MetronomeVisualizer::follow()
{
    const auto animate = [](QVariantAnimation *a, double from, double to) {
        a->stop();
        a->setStartValue(from);
        a->setEndValue(to);
        a->start();
    };
    // Starts from the current angle, not the opposite end, so a beat that cuts a swing short turns
    // the rod back without a jump.
    animate(m_rod, m_angle, rodAngleTarget());
    animate(m_pulse, m_dot, m_beat ? 1.0 : 0.0);
}

void MetronomeVisualizer::paintEvent(QPaintEvent *)
{
    const std::optional<MetronomeVisualMode> mode = shown();
    if (!mode)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF c = QRectF(rect()).center();
    if (*mode == MetronomeVisualMode::analog) {
        const QRectF panel(c.x() - 70, c.y() - 50, 140, 100);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 115));
        p.drawRoundedRect(panel, 16, 16);
        // The origin becomes the pivot, 10 above the panel's bottom, with the rod along negative
        // y. At 21.6 degrees its tip lies about 29 to the right.
        p.translate(panel.center().x(), panel.bottom() - 10);
        p.rotate(m_angle);
        p.setBrush(QColor(255, 235, 59, 70)); // the glow
        p.drawRoundedRect(QRectF(-6, -84, 12, 88), 6, 6);
        p.setBrush(QColor(0xFF, 0xEB, 0x3B));
        p.drawRoundedRect(QRectF(-3, -80, 6, 80), 3, 3);
        return;
    }
    // The dot: 50 at 25 % while dim, 80 at 85 % with a glow while lit.
    const double d = 50 + 30 * m_dot;
    const QColor accent(0x69, 0xF0, 0xAE);
    p.setPen(Qt::NoPen);
    if (m_dot > 0) {
        QColor glow = accent;
        // Fades in with the dot, up to an alpha of 0.24.
        glow.setAlphaF(0.6 * m_dot * 0.4);
        p.setBrush(glow);
        p.drawEllipse(c, d / 2 + 14, d / 2 + 14);
    }
    QColor dot = accent;
    dot.setAlphaF(0.25 + 0.6 * m_dot);
    p.setBrush(dot);
    p.drawEllipse(c, d / 2, d / 2);
}
