#include "playlist_drag.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QMouseEvent>
#include <QPainter>

void PlaylistDragController::setDragging(bool dragging)
{
    if (dragging == m_dragging)
        return;
    m_dragging = dragging;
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
    return lowerHalf ? target + 1 : target;
}

DropLine::DropLine(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("dropLine"));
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

RowDragTracker::RowDragTracker(PlaylistDragController &controller, Hooks hooks, QWidget *overlayHost, QObject *parent)
    : QObject(parent), m_ctl(controller), m_hooks(std::move(hooks)), m_host(overlayHost),
      m_line(new DropLine(overlayHost)), m_ghost(new MoveGhost(overlayHost))
{
}

void RowDragTracker::setRows(const QList<QWidget *> &rows)
{
    if (m_dragRow >= 0)
        finish(QPoint(), false);
    m_rows.clear();
    for (QWidget *row : rows) {
        m_rows << row;
        row->installEventFilter(this);
        for (QWidget *child : row->findChildren<QWidget *>())
            child->installEventFilter(this);
    }
}

int RowDragTracker::rowOf(QObject *watched) const
{
    for (int i = 0; i < m_rows.size(); ++i) {
        QWidget *row = m_rows[i];
        if (!row)
            continue;
        for (QObject *o = watched; o; o = o->parent())
            if (o == row)
                return i;
    }
    return -1;
}

bool RowDragTracker::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (m_lettingGo
        || (type != QEvent::MouseButtonPress && type != QEvent::MouseMove && type != QEvent::MouseButtonRelease))
        return false;
    auto *me = static_cast<QMouseEvent *>(event);
    auto *source = qobject_cast<QWidget *>(watched);
    if (!source)
        return false;
    const QPoint global = source->mapToGlobal(me->position().toPoint());
    if (type == QEvent::MouseButtonPress) {
        if (me->button() == Qt::LeftButton) {
            m_pressRow = rowOf(watched);
            m_pressGlobal = global;
            m_pressedOn = source;
        }
        return false;
    }
    if (type == QEvent::MouseMove) {
        if (m_pressRow < 0 || !(me->buttons() & Qt::LeftButton))
            return false;
        if (m_dragRow < 0) {
            if ((global - m_pressGlobal).manhattanLength() < QApplication::startDragDistance())
                return false;
            m_dragRow = m_pressRow;
            // The drag takes the release: a button it started on is let go of
            // outside itself, so it comes up unclicked.
            if (m_pressedOn) {
                const QPointF outside(-1, -1);
                QMouseEvent up(QEvent::MouseButtonRelease, outside, m_pressedOn->mapToGlobal(outside), Qt::LeftButton,
                               Qt::NoButton, me->modifiers());
                m_lettingGo = true;
                QApplication::sendEvent(m_pressedOn, &up);
                m_lettingGo = false;
            }
            m_fade = new QGraphicsOpacityEffect;
            m_fade->setOpacity(0.32);
            m_rows[m_dragRow]->setGraphicsEffect(m_fade); // the row takes ownership
            m_ctl.setDragging(true);
        }
        move(global);
        return true;
    }
    // Release
    m_pressRow = -1;
    if (m_dragRow < 0)
        return false; // a plain tap for the row
    finish(global, true);
    return true;
}

void RowDragTracker::move(QPoint global)
{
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
    const int shownTarget = m_target, shownSide = m_side;
    m_target = -1;
    m_side = 0;
    if (!overPane && !m_rows.isEmpty() && m_rows.first()) {
        // The rows stand one under another in one parent: find the one under
        // the pointer by halving, so a long list costs no more per move.
        QWidget *column = m_rows.first()->parentWidget();
        const QPoint local = column ? column->mapFromGlobal(global) : QPoint();
        int lo = 0, hi = int(m_rows.size()) - 1;
        while (column && lo <= hi) {
            const int mid = (lo + hi) / 2;
            QWidget *row = m_rows[mid];
            if (!row)
                break;
            const QRect box = row->geometry();
            if (local.y() < box.top()) {
                hi = mid - 1;
            } else if (local.y() > box.bottom()) {
                lo = mid + 1;
            } else {
                if (mid != m_dragRow && box.contains(local)) {
                    m_target = mid;
                    m_side = local.y() - box.top() < box.height() / 2 ? -1 : 1;
                }
                break;
            }
        }
    }
    if (m_target != shownTarget || m_side != shownSide)
        showLine();
}

void RowDragTracker::showLine()
{
    if (m_target < 0 || !m_host || !m_rows[m_target]) {
        m_line->hide();
        return;
    }
    QWidget *row = m_rows[m_target];
    const QPoint topLeft = row->mapTo(m_host, QPoint(0, 0));
    const int y = m_side < 0 ? topLeft.y() - 2 : topLeft.y() + row->height() - 2;
    m_line->setGeometry(topLeft.x(), y, row->width(), 4);
    m_line->show();
    m_line->raise();
}

void RowDragTracker::finish(QPoint global, bool drop)
{
    const int from = m_dragRow;
    const int target = m_target;
    const int side = m_side;
    m_dragRow = m_target = -1;
    m_side = 0;
    m_line->hide();
    m_ghost->hide();
    if (from >= 0 && from < m_rows.size() && m_rows[from])
        m_rows[from]->setGraphicsEffect(nullptr);
    std::optional<qint64> paneTarget;
    if (drop && m_hooks.paneTargetAt)
        paneTarget = m_hooks.paneTargetAt(global);
    if (m_hooks.hoverPane)
        m_hooks.hoverPane(std::nullopt);
    m_ctl.setDragging(false);
    if (!drop || from < 0)
        return;
    if (paneTarget) {
        if (m_hooks.moveTo)
            m_hooks.moveTo(from, *paneTarget);
        return;
    }
    if (target >= 0 && side != 0)
        if (const auto newIndex = rowDropNewIndex(from, target, side > 0); newIndex && m_hooks.reorder)
            m_hooks.reorder(from, *newIndex);
}
