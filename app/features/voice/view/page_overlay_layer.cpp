/*
 * Keeps a widget as large as its parent page and on top of it by filtering the page's resize and
 * child events.
 */
#include "page_overlay_layer.h"

#include <QChildEvent>
#include <QEvent>
#include <QTimer>

PageOverlayLayer::PageOverlayLayer(QWidget *page) : QWidget(page)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    page->installEventFilter(this);
    setGeometry(page->rect());
    raise();
}

bool PageOverlayLayer::eventFilter(QObject *watched, QEvent *event)
{
    // The raise waits for the event loop because ChildAdded can arrive while the new child is
    // still being constructed.
    if (watched == parent()) {
        if (event->type() == QEvent::Resize)
            setGeometry(parentWidget()->rect());
        else if (event->type() == QEvent::ChildAdded)
            // The page builds more of itself later; keep this layer on top of it.
            QTimer::singleShot(0, this, [this] { raise(); });
    }
    return QWidget::eventFilter(watched, event);
}
