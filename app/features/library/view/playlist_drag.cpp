/*
 * Turns mouse events caught on a list's rows into a row drag that ends as a reorder or as a move
 * onto the side pane. The tracker's event filter notes a left press, starts the drag past Qt's
 * start distance and passes later pointer positions to move(), which settles the target, the ghost
 * and the line; a timer repeats that step while the list scrolls. The dragged row is held by video
 * id, since its index can shift under the drag. finish() clears the state, then reports through
 * the hooks and the controller.
 */
#include "playlist_drag.h"

#include "video_list.h"
#include "video_row.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>

void PlaylistDragController::setDragging(bool dragging)
{
    if (dragging == m_dragging)
        return;
    m_dragging = dragging;
    // Cleared before the signal, so one `changed` covers both flags and a listener never sees a
    // pane hover without a drag.
    if (!dragging)
        m_overPane = false;
    Q_EMIT changed();
}

void PlaylistDragController::setInLeftPane(bool over)
{
    if (over == m_overPane)
        return;
    m_overPane = over;
    Q_EMIT changed();
}

std::optional<int> rowDropNewIndex(int from, int target, bool lowerHalf)
{
    if (from == target)
        return std::nullopt;
    // Row 1 dropped on the lower half of row 3 gives 4, and row 4 on the upper half of row 1 gives
    // 1. Row 2 on the upper half of row 3 gives 2 + 1 = 3, which is its own place once it is taken
    // out.
    return lowerHalf ? target + 1 : target;
}

DropLine::DropLine(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("dropLine"));
    // The line lies over the list, so it must let the pointer through to the rows below.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    hide();
}

void DropLine::paintEvent(QPaintEvent *)
{
    QPainter(this).fillRect(rect(), kColor);
}

MoveGhost::MoveGhost(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("moveGhost"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(52, 52); // 44 px and its shadow
    hide();
}

void MoveGhost::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 97));
    p.drawEllipse(QRectF(4, 6, 44, 44));
    p.setBrush(QColor(0xE0, 0xB0, 0x1C));
    p.drawEllipse(QRectF(4, 4, 44, 44));
    // A white file with an arrow.
    p.setPen(QPen(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(17, 15, 16, 20), 2, 2);
    p.drawLine(QPointF(21, 25), QPointF(29, 25));
    p.drawLine(QPointF(26, 22), QPointF(29, 25));
    p.drawLine(QPointF(26, 28), QPointF(29, 25));
}

RowDragTracker::RowDragTracker(PlaylistDragController &controller, Hooks hooks, VideoListArea *list,
                               QWidget *overlayHost, QObject *parent)
    : QObject(parent), m_ctl(controller), m_hooks(std::move(hooks)), m_list(list), m_host(overlayHost),
      m_line(new DropLine(overlayHost)), m_ghost(new MoveGhost(overlayHost)), m_scroll(new QTimer(this))
{
    m_scroll->setInterval(16);
    connect(m_scroll, &QTimer::timeout, this, &RowDragTracker::autoScroll);
    // Connected for rows made later; the loop below covers those that already exist.
    connect(list, &VideoListArea::rowMade, this, &RowDragTracker::watch);
    for (QWidget *row : list->rows())
        watch(row);
}

void RowDragTracker::setEnabled(bool enabled)
{
    // Ends a running drag without a drop; the empty point is not used then. Dropping the press id
    // as well means a button still held starts no new drag until it is pressed again.
    if (!enabled && m_dragRow >= 0)
        finish(QPoint(), false);
    m_enabled = enabled;
    m_pressId.reset();
}

void RowDragTracker::watch(QWidget *widget)
{
    // Children added later (a row's sync line, its actions) are watched as they come.
    widget->installEventFilter(this);
    // The search reaches nested children too. Qt keeps one entry per filter object, so watching a
    // widget twice does not deliver its events twice.
    for (QWidget *child : widget->findChildren<QWidget *>())
        child->installEventFilter(this);
}

VideoRow *RowDragTracker::rowOf(QObject *watched) const
{
    if (!m_list)
        return nullptr;
    // Climbs from the widget that got the event to the direct child of the viewport that holds it;
    // null if that child is not a video row.
    for (QObject *o = watched; o; o = o->parent())
        if (o->parent() == m_list->viewport())
            return qobject_cast<VideoRow *>(o);
    return nullptr;
}

bool RowDragTracker::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    // Handled ahead of the enabled check, so children added while dragging is off are watched once
    // it is on again.
    if (type == QEvent::ChildAdded) {
        if (auto *child = qobject_cast<QWidget *>(static_cast<QChildEvent *>(event)->child()))
            child->installEventFilter(this);
        return false;
    }
    if (!m_enabled || m_lettingGo
        || (type != QEvent::MouseButtonPress && type != QEvent::MouseMove && type != QEvent::MouseButtonRelease))
        return false;
    auto *me = static_cast<QMouseEvent *>(event);
    auto *source = qobject_cast<QWidget *>(watched);
    if (!source)
        return false;
    const QPoint global = source->mapToGlobal(me->position().toPoint());
    if (type == QEvent::MouseButtonPress) {
        if (me->button() == Qt::LeftButton) {
            VideoRow *row = rowOf(watched);
            m_pressId = row ? std::optional<qint64>(row->video().id) : std::nullopt;
            m_pressGlobal = global;
            // A press that a child ignores travels on to its parent and passes here again, so this
            // ends as the last watched widget the press reached.
            m_pressedOn = source;
        }
        // Presses are passed on, so taps and buttons work as usual until a drag starts.
        return false;
    }
    if (type == QEvent::MouseMove) {
        if (!m_pressId || !(me->buttons() & Qt::LeftButton))
            return false;
        if (m_dragRow < 0) {
            if ((global - m_pressGlobal).manhattanLength() < QApplication::startDragDistance())
                return false;
            // The list may have changed since the press; without the row there is nothing to drag.
            VideoRow *row = m_list ? m_list->rowOf(*m_pressId) : nullptr;
            const int index = m_list ? m_list->indexOf(*m_pressId) : -1;
            if (!row || index < 0)
                return false;
            m_dragRow = index;
            m_dragId = m_pressId;
            // The drag takes the release: a button it started on is let go of
            // outside itself, so it comes up unclicked.
            if (m_pressedOn) {
                const QPointF outside(-1, -1);
                QMouseEvent up(QEvent::MouseButtonRelease, outside, m_pressedOn->mapToGlobal(outside), Qt::LeftButton,
                               Qt::NoButton, me->modifiers());
                // Without this flag the filter would take the made-up release for the real one and
                // finish the drag at once.
                m_lettingGo = true;
                QApplication::sendEvent(m_pressedOn, &up);
                m_lettingGo = false;
            }
            // The row stays while the list scrolls under the drag: it takes the pointer's events.
            m_list->setPinned(m_dragId);
            m_fade = new QGraphicsOpacityEffect;
            m_fade->setOpacity(0.32);
            row->setGraphicsEffect(m_fade); // the row takes ownership
            m_ctl.setDragging(true);
        }
        move(global);
        return true;
    }
    // Release
    m_pressId.reset();
    if (m_dragRow < 0)
        return false; // a plain tap for the row
    finish(global, true);
    return true;
}

void RowDragTracker::move(QPoint global)
{
    m_lastGlobal = global;
    if (m_list && m_dragId)
        m_dragRow = m_list->indexOf(*m_dragId); // the list may have changed meanwhile
    const QRect pane = m_hooks.paneGlobalRect ? m_hooks.paneGlobalRect() : QRect();
    const bool overPane = !pane.isEmpty() && pane.contains(global);
    m_ctl.setInLeftPane(overPane);
    if (m_hooks.hoverPane)
        m_hooks.hoverPane(overPane ? std::optional<QPoint>(global) : std::nullopt);
    if (m_host) {
        if (overPane || m_ghost->isVisible()) {
            m_ghost->setVisible(overPane);
            m_ghost->move(m_host->mapFromGlobal(global));
            m_ghost->raise();
        }
    }
    // Kept to compare with the new target below, so the line is laid out only when its place
    // changes.
    const int shownTarget = m_target, shownSide = m_side;
    m_target = -1;
    m_side = 0;
    bool nearEdge = false;
    if (!overPane && m_list) {
        // Above or below the list the drop goes to the entry at that edge.
        QWidget *view = m_list->viewport();
        const QPoint local = view->mapFromGlobal(global);
        if (local.x() >= 0 && local.x() < view->width()) {
            nearEdge = local.y() < kScrollEdge || local.y() >= view->height() - kScrollEdge;
            const int index = m_list->indexAtViewportY(std::clamp(local.y(), 0, std::max(0, view->height() - 1)));
            if (index >= 0 && index != m_dragRow) {
                const QRect box = m_list->entryRect(index);
                m_target = index;
                // In a row 80 px high, 39 px from its top counts as above and 40 px as below.
                m_side = local.y() - box.top() < box.height() / 2 ? -1 : 1;
            }
        }
    }
    // Started only when idle, so moving about within the edge zone does not reset the tick count
    // that speeds up the scroll.
    if (nearEdge && !m_scroll->isActive()) {
        m_scrollTicks = 0;
        m_scroll->start();
    }
    else if (!nearEdge)
        m_scroll->stop();
    if (m_target != shownTarget || m_side != shownSide)
        showLine();
}

void RowDragTracker::autoScroll()
{
    if (m_dragRow < 0 || !m_list) {
        m_scroll->stop();
        return;
    }
    QWidget *view = m_list->viewport();
    const int y = view->mapFromGlobal(m_lastGlobal).y();
    // Faster the nearer the edge, fastest past it, and faster the longer it is
    // held there, so the far end of a long list is seconds away.
    const int depth = y < kScrollEdge ? kScrollEdge - y : y - (view->height() - kScrollEdge);
    ++m_scrollTicks;
    // At the very top edge depth is 40, so the speed is 20 px a tick, and 40 px from the 20th tick
    // on, about a third of a second later. The cap is half the view's height, but at least 40 px.
    const int speed = std::min(std::clamp(depth / 2, 2, 40) * (1 + m_scrollTicks / 20), std::max(40, view->height() / 2));
    const int step = speed * (y < kScrollEdge ? -1 : 1);
    QScrollBar *bar = m_list->verticalScrollBar();
    const int before = bar->value();
    bar->setValue(before + step);
    // At the end of the list the value stays, and nothing needs placing again.
    if (bar->value() != before) {
        // A value move() never yields, so its comparison sees a change and lays out the line even
        // if the same row is still the target.
        m_target = -2; // the line moves with the list
        move(m_lastGlobal);
    }
}

void RowDragTracker::showLine()
{
    if (m_target < 0 || !m_host || !m_list) {
        m_line->hide();
        return;
    }
    QWidget *view = m_list->viewport();
    const QRect box = m_list->entryRect(m_target);
    // Adds the height because QRect::bottom() lies one pixel short of the real edge.
    const int edge = m_side < 0 ? box.top() : box.top() + box.height();
    if (edge < -2 || edge > view->height() + 2) { // scrolled out of the list's view
        m_line->hide();
        return;
    }
    // Centres the 4 px line on the edge. mapTo() needs the overlay host to be an ancestor of the
    // viewport.
    const QPoint at = view->mapTo(m_host, QPoint(box.left(), edge - 2));
    m_line->setGeometry(at.x(), at.y(), box.width(), 4);
    m_line->show();
    m_line->raise();
}

void RowDragTracker::finish(QPoint global, bool drop)
{
    // Index, target and side are copied first because the lines below clear them; the state is
    // already reset when the hooks run.
    const int from = m_list && m_dragId ? m_list->indexOf(*m_dragId) : -1;
    const int target = m_target;
    const int side = m_side;
    m_dragRow = m_target = -1;
    m_side = 0;
    m_scroll->stop();
    m_line->hide();
    m_ghost->hide();
    if (m_list && m_dragId) {
        if (VideoRow *row = m_list->rowOf(*m_dragId))
            row->setGraphicsEffect(nullptr);
        m_list->setPinned(std::nullopt);
    }
    m_dragId.reset();
    std::optional<qint64> paneTarget;
    // Asked before the hover mark is cleared and `changed` goes out, while the pane is still as
    // the user saw it at release.
    if (drop && m_hooks.paneTargetAt)
        paneTarget = m_hooks.paneTargetAt(global);
    if (m_hooks.hoverPane)
        m_hooks.hoverPane(std::nullopt);
    m_ctl.setDragging(false);
    if (!drop || from < 0)
        return;
    // A pane row wins over a place in the list. Over the pane, move() leaves no list target, so a
    // release there on a row that takes no drop does nothing.
    if (paneTarget) {
        if (m_hooks.moveTo)
            m_hooks.moveTo(from, *paneTarget);
        return;
    }
    if (target >= 0 && side != 0)
        if (const auto newIndex = rowDropNewIndex(from, target, side > 0); newIndex && m_hooks.reorder)
            m_hooks.reorder(from, *newIndex);
}
