/*
 * Filters events on the target and its widget descendants and turns them into single down, up and
 * canceled signals through the shared m_down flag.
 */
#include "pointer_watch.h"

#include <QChildEvent>
#include <QEvent>
#include <QWidget>

PointerWatch::PointerWatch(QWidget *target) : QObject(target), m_target(target) { watch(target); }

void PointerWatch::watch(QObject *object)
{
    object->installEventFilter(this);
    for (QObject *child : object->children())
        if (child->isWidgetType())
            watch(child);
}

bool PointerWatch::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        // A press ignored by a child is offered to its parent, which is watched too; the flag
        // keeps that to one signal.
        if (!m_down) {
            m_down = true;
            Q_EMIT down();
        }
        break;
    case QEvent::MouseButtonRelease:
        if (m_down) {
            m_down = false;
            Q_EMIT up();
        }
        break;
    case QEvent::Hide:
    case QEvent::UngrabMouse:
        if (m_down && watched == m_target) {
            m_down = false;
            Q_EMIT canceled();
        }
        break;
    case QEvent::ChildAdded:
        // Widgets added later are watched along with their own children.
        if (auto *ce = static_cast<QChildEvent *>(event); ce->child()->isWidgetType())
            watch(ce->child());
        break;
    default:
        break;
    }
    return false;
}
