/*
 * Paints a card's rounded background and hands a barrier the function that places the card.
 */
#include "dialog_card.h"

#include "core/widgets/modal_barrier.h"

#include <QPainter>

void DialogCard::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(rect()), m_radius, m_radius);
}

ModalBarrier *showCentredCard(QWidget *window, QWidget *card, int minimumWidth, bool dismissible)
{
    return new ModalBarrier(
        window, card,
        [card, minimumWidth](QSize size) {
            // The bound comes after the minimum, so a small area wins: hint 200, minimum 300, area
            // 280 gives 280.
            const QSize content = card->sizeHint().expandedTo(QSize(minimumWidth, 0)).boundedTo(size);
            return QRect(QPoint((size.width() - content.width()) / 2, (size.height() - content.height()) / 2),
                         content);
        },
        dismissible);
}
