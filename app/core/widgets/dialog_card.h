#pragma once

#include <QWidget>

class ModalBarrier;

// The white rounded card of a dialog, an alert or the keypad.
class DialogCard : public QWidget
{
    Q_OBJECT
public:
    explicit DialogCard(QWidget *parent = nullptr, qreal radius = 20) : QWidget(parent), m_radius(radius) {}

protected:
    void paintEvent(QPaintEvent *) override;

private:
    qreal m_radius;
};

// Shows `card` centred over `window` (at least `minimum` wide), behind a barrier
// that a tap outside dismisses unless `dismissible` is false.
ModalBarrier *showCentredCard(QWidget *window, QWidget *card, int minimumWidth = 0, bool dismissible = true);
