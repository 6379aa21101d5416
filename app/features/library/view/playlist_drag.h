#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QGraphicsOpacityEffect;
class QTimer;
class VideoListArea;
class VideoRow;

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

// Drives row drags of a video list, built on mouse press, move and release (a
// system drag does not run inside one window everywhere): reorders within the
// list, scrolling it while the pointer is near its top or bottom, or drops onto
// a side pane row that accepts it. Watches the rows the list has made, as it
// makes them. UI thread.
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
    // How near the list's top or bottom edge a drag scrolls it.
    static constexpr int kScrollEdge = 40;

    RowDragTracker(PlaylistDragController &controller, Hooks hooks, VideoListArea *list, QWidget *overlayHost,
                   QObject *parent = nullptr);

    // Rows drag only while enabled (editing is allowed).
    void setEnabled(bool enabled);
    bool isEnabled() const { return m_enabled; }
    std::optional<int> draggedRow() const { return m_dragRow >= 0 ? std::optional<int>(m_dragRow) : std::nullopt; }
    DropLine *dropLine() const { return m_line; }
    MoveGhost *ghost() const { return m_ghost; }
    // -1 above, 1 below, 0 none.
    int dropSide() const { return m_side; }
    int dropTarget() const { return m_target; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void watch(QWidget *widget);
    VideoRow *rowOf(QObject *watched) const;
    void move(QPoint global);
    void autoScroll();
    void finish(QPoint global, bool drop);
    void showLine();

    PlaylistDragController &m_ctl;
    Hooks m_hooks;
    QPointer<VideoListArea> m_list;
    QPointer<QWidget> m_host;
    DropLine *m_line;
    MoveGhost *m_ghost;
    QTimer *m_scroll;
    int m_scrollTicks = 0; // how long the drag has scrolled the list
    QPointer<QGraphicsOpacityEffect> m_fade;
    bool m_enabled = true;
    std::optional<qint64> m_pressId;
    QPoint m_pressGlobal;
    QPoint m_lastGlobal;
    QPointer<QWidget> m_pressedOn;
    bool m_lettingGo = false;
    std::optional<qint64> m_dragId;
    int m_dragRow = -1;
    int m_target = -1;
    int m_side = 0;
};
