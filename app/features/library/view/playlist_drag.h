#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QGraphicsOpacityEffect;

// Whether a video row is being dragged and whether its pointer is over the
// side pane; `changed` once per change. UI thread.
class PlaylistDragController : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    bool isDragging() const { return m_dragging; }
    bool isOverPane() const { return m_overPane; }
    void setDragging(bool dragging);
    void setInLeftPane(bool over);

Q_SIGNALS:
    void changed();

private:
    bool m_dragging = false;
    bool m_overPane = false;
};

// The new index for the repository's reorder when the row at `from` is dropped
// on the upper or lower half of row `target` (counted before the row is taken
// out); none on its own row.
std::optional<int> rowDropNewIndex(int from, int target, bool lowerHalf);

// The 4 px line that shows where a dragged row lands.
class DropLine : public QWidget
{
    Q_OBJECT
public:
    static inline const QColor kColor{0xD9, 0xA4, 0x17};
    explicit DropLine(QWidget *parent);

protected:
    void paintEvent(QPaintEvent *) override;
};

// The move picture over the side pane: a 44 px golden circle.
class MoveGhost : public QWidget
{
    Q_OBJECT
public:
    explicit MoveGhost(QWidget *parent);

protected:
    void paintEvent(QPaintEvent *) override;
};

// Drives row drags built on mouse press, move and release (a system drag does
// not run inside one window everywhere): reorders within the list, or drops
// onto a side pane row that accepts it.
class RowDragTracker : public QObject
{
    Q_OBJECT
public:
    struct Hooks
    {
        std::function<void(int from, int newIndex)> reorder;
        // The side pane row under a global point that takes the drop, or none.
        std::function<std::optional<qint64>(QPoint global)> paneTargetAt;
        std::function<QRect()> paneGlobalRect; // empty while the pane is not shown
        std::function<void(int from, qint64 playlistId)> moveTo;
        // Where the dragged row hovers over the pane; none once it leaves or ends.
        std::function<void(std::optional<QPoint> global)> hoverPane;
    };
    RowDragTracker(PlaylistDragController &controller, Hooks hooks, QWidget *overlayHost, QObject *parent = nullptr);

    void setRows(const QList<QWidget *> &rows);
    std::optional<int> draggedRow() const { return m_dragRow >= 0 ? std::optional<int>(m_dragRow) : std::nullopt; }
    DropLine *dropLine() const { return m_line; }
    MoveGhost *ghost() const { return m_ghost; }
    // -1 above, 1 below, 0 none.
    int dropSide() const { return m_side; }
    int dropTarget() const { return m_target; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    int rowOf(QObject *watched) const;
    void move(QPoint global);
    void finish(QPoint global, bool drop);
    void showLine();

    PlaylistDragController &m_ctl;
    Hooks m_hooks;
    QPointer<QWidget> m_host;
    QList<QPointer<QWidget>> m_rows;
    DropLine *m_line;
    MoveGhost *m_ghost;
    QPointer<QGraphicsOpacityEffect> m_fade;
    int m_pressRow = -1;
    QPoint m_pressGlobal;
    QPointer<QWidget> m_pressedOn;
    bool m_lettingGo = false;
    int m_dragRow = -1;
    int m_target = -1;
    int m_side = 0;
};
