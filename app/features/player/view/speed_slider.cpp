/*
 * Paints a speed slider on a bent scale, with a turtle, a label and a rabbit above it, and turns
 * left-button drags into speed requests. A drag holds the raw track position in m_drag, which
 * places the thumb until the release; the speed given to setSpeed feeds the label throughout and
 * the thumb otherwise. speedToTrack and trackToSpeed are the two directions of one scale and must
 * change together.
 */
#include "speed_slider.h"

#include "core/i18n/l10n.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace {

constexpr double kBend = 0.7;
constexpr double kThumbRadius = 11;
const QColor kOrange(0xFF, 0x9C, 0x2A);

// Draws with the painter's current brush and pen, in fractions of the box; the shell is the upper
// half of its ellipse.
void paintTurtle(QPainter &p, const QRectF &box)
{
    const double w = box.width(), h = box.height(), x = box.left(), y = box.top();
    QPainterPath shell;
    const QRectF ellipse(x + 0.1 * w, y + 0.2 * h, 0.7 * w, 0.55 * h);
    shell.moveTo(ellipse.center());
    shell.arcTo(ellipse, 0, 180);
    shell.closeSubpath();
    p.drawPath(shell);
    p.drawRect(QRectF(x + 0.1 * w, y + 0.46 * h, 0.7 * w, 0.1 * h));
    p.drawEllipse(QPointF(x + 0.85 * w, y + 0.5 * h), 0.1 * w, 0.1 * w);
    for (double left : {0.14, 0.32, 0.5, 0.66})
        p.drawRect(QRectF(x + left * w, y + 0.62 * h, 0.12 * w, 0.18 * h));
}

void paintRabbit(QPainter &p, const QRectF &box)
{
    const double w = box.width(), h = box.height(), x = box.left(), y = box.top();
    p.drawEllipse(QRectF(x + 0.3 * w, y + 0.05 * h, 0.14 * w, 0.45 * h));
    p.drawEllipse(QRectF(x + 0.5 * w, y + 0.05 * h, 0.14 * w, 0.45 * h));
    p.drawEllipse(QPointF(x + 0.45 * w, y + 0.55 * h), 0.18 * w, 0.18 * w);
    p.drawEllipse(QRectF(x + 0.55 * w, y + 0.5 * h, 0.4 * w, 0.4 * h));
    for (double left : {0.3, 0.66})
        p.drawRect(QRectF(x + left * w, y + 0.76 * h, 0.12 * w, 0.18 * h));
}

} // namespace

SpeedSlider::SpeedSlider(QWidget *parent) : QWidget(parent)
{
    setMinimumHeight(44);
}

double SpeedSlider::speedToTrack(double speed)
{
    const double s = std::clamp(speed, 0.2, 2.0);
    return s > 1.0 ? kBend + (s - 1.0) * (1 - kBend) : (s - 0.2) / 0.8 * kBend;
}

double SpeedSlider::trackToSpeed(double track)
{
    const double t = std::clamp(track, 0.0, 1.0);
    const double s = t > kBend ? 1.0 + (t - kBend) / (1 - kBend) : 0.2 + t / kBend * 0.8;
    // Twenty steps to each 1.0 make the 0.05 grid: a track position of 0.5 gives about 0.771, then
    // round(15.43) / 20 = 0.75.
    return std::round(s * 20.0) / 20.0;
}

void SpeedSlider::setSpeed(double speed)
{
    if (speed == m_speed)
        return;
    m_speed = speed;
    update();
}

QString SpeedSlider::labelText() const
{
    const QString n = QString::number(m_speed, 'f', 1);
    return width() < 200 ? l10n(this).gx8(n) : l10n(this).gx9(n);
}

QRectF SpeedSlider::trackRect() const
{
    // The thumb stays inside the widget at both ends.
    const double top = height() - 8 - 16 + 4;
    // At the hinted height of 44 the track spans 24..40, so the thumb of radius 11 spans 21..43,
    // clear of the 16 high label row and inside the widget.
    return QRectF(kThumbRadius, top, std::max(0.0, width() - 2 * kThumbRadius), 16);
}

void SpeedSlider::dragTo(double x)
{
    const QRectF track = trackRect();
    if (track.width() <= 0)
        return;
    const double t = std::clamp((x - track.left()) / track.width(), 0.0, 1.0);
    // Stored before the signal, so a setSpeed made in answer to it changes the label but does not
    // pull the thumb from the pointer.
    m_drag = t;
    update();
    Q_EMIT speedRequested(trackToSpeed(t));
}

void SpeedSlider::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        dragTo(event->position().x());
}

void SpeedSlider::mouseMoveEvent(QMouseEvent *event)
{
    if (m_drag)
        dragTo(event->position().x());
}

void SpeedSlider::mouseReleaseEvent(QMouseEvent *)
{
    // Back to the speed the state holds now (the controller may have snapped it).
    m_drag.reset();
    update();
}

void SpeedSlider::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF track = trackRect();
    const double x = track.left() + thumbTrack() * track.width();
    p.setPen(Qt::NoPen);
    QColor inactive(Qt::white);
    inactive.setAlphaF(0.24);
    p.setBrush(inactive);
    p.drawRoundedRect(track, 8, 8);
    p.setBrush(kOrange);
    p.drawRoundedRect(QRectF(track.left(), track.top(), x - track.left(), track.height()), 8, 8);
    QColor mark(Qt::white);
    mark.setAlphaF(0.7);
    p.fillRect(QRectF(track.left() + kBend * track.width() - 1, track.top(), 2, track.height()), mark);
    if (m_drag) {
        QColor halo = kOrange;
        halo.setAlphaF(0.2);
        p.setBrush(halo);
        p.drawEllipse(QPointF(x, track.center().y()), kThumbRadius + 8, kThumbRadius + 8);
    }
    p.setBrush(kOrange);
    p.drawEllipse(QPointF(x, track.center().y()), kThumbRadius, kThumbRadius);

    // Label row: turtle, the speed, rabbit.
    const QRectF row(0, 0, width(), 16);
    // Both figures rely on the solid orange brush and the absent pen still in force from the
    // thumb, so they come before the text sets its pen.
    paintTurtle(p, QRectF(row.left(), row.top() + 1.5, 13, 13));
    paintRabbit(p, QRectF(row.right() - 13, row.top() + 1.5, 13, 13));
    QFont font = p.font();
    font.setBold(true);
    p.setFont(font);
    p.setPen(kOrange);
    const QRectF textBox = row.adjusted(17, 0, -17, 0);
    p.drawText(textBox, Qt::AlignCenter,
               QFontMetrics(font).elidedText(labelText(), Qt::ElideRight, int(textBox.width())));
}
