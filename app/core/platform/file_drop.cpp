/*
 * Watches a widget's drag events and turns those carrying local files into signals. An entering
 * drag with at least one local path is accepted and marks the state as dragging, which the move
 * events rely on; leaving or dropping ends it.
 */
#include "file_drop.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

namespace {
QStringList localPaths(const QMimeData *mime)
{
    QStringList paths;
    if (!mime || !mime->hasUrls())
        return paths;
    for (const QUrl &url : mime->urls()) {
        if (url.isLocalFile())
            paths << url.toLocalFile();
    }
    return paths;
}
} // namespace

FileDropTarget::FileDropTarget(QWidget *widget)
    : QObject(widget), m_widget(widget)
{
    widget->setAcceptDrops(true);
    widget->installEventFilter(this);
}

void FileDropTarget::setDragging(bool on)
{
    // Keeps the two signals strictly alternating, whatever events arrive.
    if (on == m_dragging)
        return;
    m_dragging = on;
    if (on)
        Q_EMIT dragEntered();
    else
        Q_EMIT dragExited();
}

bool FileDropTarget::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_widget)
        return false;
    switch (event->type()) {
    case QEvent::DragEnter: {
        auto *e = static_cast<QDragEnterEvent *>(event);
        // Returning false leaves a drag without local files, such as a web link or text, to the
        // widget's own handling.
        if (localPaths(e->mimeData()).isEmpty())
            return false;
        e->acceptProposedAction();
        setDragging(true);
        return true;
    }
    case QEvent::DragMove:
        if (m_dragging) {
            static_cast<QDragMoveEvent *>(event)->acceptProposedAction();
            return true;
        }
        return false;
    case QEvent::DragLeave:
        setDragging(false);
        return false;
    case QEvent::Drop: {
        auto *e = static_cast<QDropEvent *>(event);
        const QStringList paths = localPaths(e->mimeData());
        // Cleared before dropped() is sent, so listeners get dragExited() first and isDragging()
        // is already false.
        setDragging(false);
        if (paths.isEmpty())
            return false;
        e->acceptProposedAction();
        Q_EMIT dropped(paths, e->position().toPoint());
        return true;
    }
    default:
        return false;
    }
}
