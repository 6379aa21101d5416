/*
 * Lets the user drag child widgets into a new order. The base class watches mouse events on the
 * items and their descendants, tracks the press, drag and drop indices, and lays out the rest
 * around the gap; the list and grid classes supply only the geometry, through slotRect and slotAt.
 * The item list itself changes on release, after which moved is emitted.
 */
#include "reorderable.h"

#include <QApplication>
#include <QMouseEvent>

#include <algorithm>

ReorderableView::ReorderableView(QWidget *parent) : QWidget(parent) {}

void ReorderableView::setItems(const QList<QWidget *> &items)
{
    // Ends a running drag first, while its indices still refer to the old list.
    finishDrag(false);
    for (QWidget *old : std::as_const(m_items))
        if (!items.contains(old))
            old->deleteLater();
    m_items = items;
    for (QWidget *w : m_items) {
        w->setParent(this);
        watch(w);
        w->show();
    }
    relayout();
    updateGeometry();
}

// Covers the descendants that exist now; a child added to an item later is not watched until
// setItems runs again.
void ReorderableView::watch(QWidget *w)
{
    w->installEventFilter(this);
    for (QWidget *child : w->findChildren<QWidget *>())
        child->installEventFilter(this);
}

int ReorderableView::itemIndexOf(QObject *watched) const
{
    for (QObject *o = watched; o && o != this; o = o->parent())
        if (const int i = m_items.indexOf(static_cast<QWidget *>(o)); i >= 0 && o->isWidgetType())
            return i;
    return -1;
}

bool ReorderableView::eventFilter(QObject *watched, QEvent *event)
{
    const auto type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove && type != QEvent::MouseButtonRelease)
        return false;
    auto *me = static_cast<QMouseEvent *>(event);
    auto *source = qobject_cast<QWidget *>(watched);
    if (!source)
        return false;
    // Container coordinates stay steady while the item moves under the pointer; its own would
    // shift with it.
    const QPoint pos = source->mapTo(this, me->position().toPoint());

    if (type == QEvent::MouseButtonPress) {
        if (me->button() != Qt::LeftButton || !m_enabled)
            return false;
        m_pressIndex = itemIndexOf(watched);
        m_pressPos = pos;
        if (m_pressIndex >= 0)
            m_grabOffset = pos - m_items[m_pressIndex]->pos();
        // The press still goes to the item, since it may turn out to be a plain click.
        return false;
    }
    if (type == QEvent::MouseMove) {
        if (m_pressIndex < 0 || !(me->buttons() & Qt::LeftButton))
            return false;
        if (m_dragIndex < 0) {
            if ((pos - m_pressPos).manhattanLength() < QApplication::startDragDistance())
                return false;
            m_dragIndex = m_pressIndex;
            m_dropIndex = m_dragIndex;
            m_items[m_dragIndex]->raise();
        }
        QWidget *dragged = m_items[m_dragIndex];
        // Keeps the grabbed spot under the pointer: an item at (0, 50) pressed at (10, 60) has
        // offset (10, 10), so a pointer at (10, 100) puts it at (0, 90).
        dragged->move(pos - m_grabOffset);
        const QPoint centre = dragged->geometry().center();
        const int target = slotAt(centre, int(m_items.size()));
        if (target != m_dropIndex) {
            m_dropIndex = target;
            relayout();
        }
        return true;
    }
    // Release
    m_pressIndex = -1;
    if (m_dragIndex < 0)
        return false; // a plain click for the item
    finishDrag(true);
    return true;
}

void ReorderableView::finishDrag(bool drop)
{
    if (m_dragIndex < 0)
        return;
    const int from = m_dragIndex;
    const int to = std::clamp(m_dropIndex, 0, int(m_items.size()) - 1);
    // Cleared before relayout, which would otherwise skip the dragged item and leave it where it
    // was released.
    m_dragIndex = m_dropIndex = -1;
    if (drop && from != to)
        m_items.move(from, to);
    relayout();
    // Emitted last, so a listener sees the final order and no drag in progress. Moving 0 to 2 in
    // A, B, C, D gives B, C, A, D.
    if (drop && from != to)
        Q_EMIT moved(from, to);
}

void ReorderableView::resizeEvent(QResizeEvent *) { relayout(); }

void ReorderableView::relayout()
{
    const int count = int(m_items.size());
    // While dragging, the others close up around the dragged item's future slot.
    QList<QWidget *> order = m_items;
    // Only this copy is reordered during the drag, so m_dragIndex stays valid for m_items.
    if (m_dragIndex >= 0)
        order.move(m_dragIndex, std::clamp(m_dropIndex, 0, count - 1));
    for (int i = 0; i < count; ++i) {
        if (m_dragIndex >= 0 && order[i] == m_items[m_dragIndex])
            continue;
        order[i]->setGeometry(slotRect(i, count));
    }
}

ReorderableList::ReorderableList(int spacing, QWidget *parent) : ReorderableView(parent), m_spacing(spacing) {}

// All rows share the height of the tallest item, and at least 1 px.
int ReorderableList::rowHeight() const
{
    int h = 0;
    for (QWidget *w : items())
        h = std::max(h, w->sizeHint().expandedTo(w->minimumSize()).height());
    return std::max(h, 1);
}

QRect ReorderableList::slotRect(int index, int) const
{
    const int h = rowHeight();
    return QRect(0, index * (h + m_spacing), width(), h);
}

int ReorderableList::slotAt(QPoint point, int count) const
{
    const int pitch = rowHeight() + m_spacing;
    // A gap counts with the row above it: with rows of 40 and spacing 8, y = 47 is slot 0 and y =
    // 48 is slot 1.
    return std::clamp(point.y() / pitch, 0, std::max(0, count - 1));
}

QSize ReorderableList::sizeHint() const
{
    const int n = int(items().size());
    return QSize(200, n ? n * rowHeight() + (n - 1) * m_spacing : 0);
}

ReorderableGrid::ReorderableGrid(QSize cell, int spacing, QWidget *parent)
    : ReorderableView(parent), m_cell(cell), m_spacing(spacing)
{
    QSizePolicy p(QSizePolicy::Preferred, QSizePolicy::Preferred);
    p.setHeightForWidth(true);
    setSizePolicy(p);
}

// The extra spacing makes up for the last column having no gap after it. Cells of 100 with spacing
// 12 fit three times in 324 px (336 / 112), but twice in 323.
int ReorderableGrid::columnsFor(int w) const { return std::max(1, (w + m_spacing) / (m_cell.width() + m_spacing)); }
int ReorderableGrid::columns() const { return columnsFor(width()); }

QRect ReorderableGrid::slotRect(int index, int) const
{
    const int c = columns();
    return QRect(QPoint((index % c) * (m_cell.width() + m_spacing), (index / c) * (m_cell.height() + m_spacing)),
                 m_cell);
}

int ReorderableGrid::slotAt(QPoint point, int count) const
{
    const int c = columns();
    const int col = std::clamp(point.x() / (m_cell.width() + m_spacing), 0, c - 1);
    const int row = std::max(0, point.y() / (m_cell.height() + m_spacing));
    // Empty cells after the last item map to it: with 5 items in 3 columns, row 1, column 2 gives
    // 5, clamped to 4.
    return std::clamp(row * c + col, 0, std::max(0, count - 1));
}

int ReorderableGrid::heightForWidth(int w) const
{
    const int n = int(items().size());
    // Rounds up: 7 items in 3 columns take 3 rows, and no items take none.
    const int rows = (n + columnsFor(w) - 1) / columnsFor(w);
    return rows ? rows * m_cell.height() + (rows - 1) * m_spacing : 0;
}

QSize ReorderableGrid::sizeHint() const
{
    const int w = 3 * m_cell.width() + 2 * m_spacing;
    return QSize(w, heightForWidth(w));
}
