#include "elided_label.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QtMath>

ElidedLabel::ElidedLabel(QWidget *parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
}

void ElidedLabel::setFullText(const QString &text)
{
    m_full = text;
    setToolTip(text);
    updateGeometry();
    elide();
}

QSize ElidedLabel::sizeHint() const
{
    const QMargins m = contentsMargins();
    return {fullWidth() + m.left() + m.right() + 2 * margin(), QLabel::sizeHint().height()};
}

// At the least its first letter and the ellipsis, never the ellipsis alone.
QSize ElidedLabel::minimumSizeHint() const
{
    const int first = !m_full.isEmpty() && m_full.front().isHighSurrogate() ? 2 : 1;
    const QString least = m_full.isEmpty() ? QString() : m_full.left(first) + QChar(0x2026);
    const QMargins m = contentsMargins();
    return {fontMetrics().horizontalAdvance(least) + 2 + m.left() + m.right() + 2 * margin(), QLabel::minimumSizeHint().height()};
}

void ElidedLabel::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    elide();
}

void ElidedLabel::changeEvent(QEvent *event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        elide();
}

void ElidedLabel::elide()
{
    const int room = contentsRect().width() - 2 * margin();
    // Measured as the size hint is: a label given its hint shows its whole text,
    // where the rounded advance alone would cut its last letters.
    setText(fullWidth() <= room ? m_full : fontMetrics().elidedText(m_full, Qt::ElideRight, std::max(0, room)));
}

int ElidedLabel::fullWidth() const
{
    return qCeil(QFontMetricsF(font()).horizontalAdvance(m_full));
}
