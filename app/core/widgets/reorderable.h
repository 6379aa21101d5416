#pragma once

#include <QList>
#include <QPoint>
#include <QPointer>
#include <QWidget>

// Items that the user reorders by pressing, dragging and releasing. While an item
// is dragged it follows the pointer and the others make room; on release it takes
// its new place and moved(from, to) reports that final index. A press that does
// not move past the drag distance stays a click for the item. UI thread.
class ReorderableView : public QWidget
{
    Q_OBJECT
public:
    explicit ReorderableView(QWidget *parent = nullptr);

    void setItems(const QList<QWidget *> &items); // takes ownership
    const QList<QWidget *> &items() const { return m_items; }
    bool isDragging() const { return m_dragIndex >= 0; }
    // The index the dragged item would take if released now.
    int dropIndex() const { return m_dropIndex; }
    void setReorderEnabled(bool enabled) { m_enabled = enabled; }

    // Where item `index` sits among `count` items.
    virtual QRect slotRect(int index, int count) const = 0;
    // The slot nearest a point (container coordinates), among `count`.
    virtual int slotAt(QPoint point, int count) const = 0;

Q_SIGNALS:
    void moved(int from, int to);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *) override;
    void relayout();

private:
    void watch(QWidget *w);
    int itemIndexOf(QObject *watched) const;
    void finishDrag(bool drop);

    QList<QWidget *> m_items;
    bool m_enabled = true;
    int m_pressIndex = -1;
    QPoint m_pressPos;    // container coordinates
    QPoint m_grabOffset;  // pointer within the item
    int m_dragIndex = -1;
    int m_dropIndex = -1;
};

// A vertical list of items at their own heights.
class ReorderableList : public ReorderableView
{
    Q_OBJECT
public:
    explicit ReorderableList(int spacing = 8, QWidget *parent = nullptr);
    QRect slotRect(int index, int count) const override;
    int slotAt(QPoint point, int count) const override;
    QSize sizeHint() const override;

private:
    int rowHeight() const;
    int m_spacing;
};

// A grid of equal cells, as many columns as fit the width.
class ReorderableGrid : public ReorderableView
{
    Q_OBJECT
public:
    explicit ReorderableGrid(QSize cell, int spacing = 12, QWidget *parent = nullptr);
    int columns() const;
    QRect slotRect(int index, int count) const override;
    int slotAt(QPoint point, int count) const override;
    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

private:
    int columnsFor(int width) const;
    QSize m_cell;
    int m_spacing;
};
