/*
 * Paints the ring from an endless angle animation whose every new value requests a repaint; the
 * header's show and hide handlers start and stop it.
 */
#include "progress_spinner.h"

#include <QPainter>

ProgressSpinner::ProgressSpinner(int diameter, QColor color, QWidget *parent)
    : QWidget(parent), m_diameter(diameter), m_color(color)
{
    setFixedSize(diameter, diameter);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_turn.setStartValue(0.0);
    m_turn.setEndValue(360.0);
    m_turn.setDuration(1000);
    m_turn.setLoopCount(-1);
    connect(&m_turn, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
}

void ProgressSpinner::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The pen is a tenth of the diameter but at least 2: 24 gives 2.4, 16 gives 2.
    const qreal pen = std::max(2.0, m_diameter / 10.0);
    p.setPen(QPen(m_color, pen, Qt::SolidLine, Qt::RoundCap));
    // Half a pen of inset keeps the stroke inside the widget.
    const QRectF ring = QRectF(rect()).adjusted(pen / 2, pen / 2, -pen / 2, -pen / 2);
    // Angles count in sixteenths of a degree, counter-clockwise, so the minus turns the ring
    // clockwise: 90 gives -1440.
    const int start = int(-m_turn.currentValue().toDouble() * 16);
    p.drawArc(ring, start, 270 * 16);
}
