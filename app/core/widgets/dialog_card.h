#pragma once

#include <QWidget>

class ModalBarrier;

// The white rounded card of the keypad and the gate.
class DialogCard : public QWidget
{
    Q_OBJECT
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override;
};

// Shows `card` centred over `window` (at least `minimum` wide), behind a barrier
// that a tap outside dismisses unless `dismissible` is false.
ModalBarrier *showCentredCard(QWidget *window, QWidget *card, int minimumWidth = 0, bool dismissible = true);
