#pragma once

#include <QRect>
#include <QScrollArea>

class QDialog;

// A scroll area as tall as its content: it scrolls only when the layout gives it
// less height than that, never cutting the content's width.
class ContentScrollArea : public QScrollArea
{
public:
    explicit ContentScrollArea(QWidget *parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

protected:
    // The content's size hint changed: so did this area's.
    bool eventFilter(QObject *watched, QEvent *event) override;
};

// Where a dialog shown over a window goes: its content's width up to
// `maxWidth` (never wider than the window less 16 each side), its height for
// that width up to the window less 16 above and below, centred.
QRect centredDialogRect(const QWidget *dialog, QSize window, int maxWidth);

// Shows a dialog inside its parent's window on a white rounded card, centred
// over a barrier, as the window's dialog route: the card follows the dialog's
// size and goes when the dialog finishes; a tap on the barrier rejects it.
// Without a parent the dialog opens as a window of its own.
void openOverWindow(QDialog *dialog, int maxWidth);
