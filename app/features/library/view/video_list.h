#pragma once

#include <QScrollArea>

#include <functional>

class QVBoxLayout;

// A scrolling column of rows (video rows) with the page's margins.
class VideoListArea : public QScrollArea
{
    Q_OBJECT
public:
    // Rows built in later turns wait to be placed until this many have come.
    static constexpr int kMaxPlaced = 96;

    explicit VideoListArea(QWidget *parent = nullptr);
    // `rows` in order; `complete` false while a long list is still being built,
    // so rows added at its end may wait to be placed (see rows()).
    void setRows(const QList<QWidget *> &rows, int spacing, bool complete = true);
    void setSideMargin(int margin);
    // Runs `next` in the turn after the first row placed is painted (or gone),
    // so a long list shows its first rows before it builds the rest.
    void afterFirstRowPainted(std::function<void()> next);
    // The most the list can show at once: its window's height (the screen's
    // before it has a window).
    int heightToFill() const;
    // The rows placed in the list.
    const QList<QWidget *> &rows() const { return m_rows; }
    int sideMargin() const { return m_side; }

private:
    void placeRows(const QList<QWidget *> &rows, int at);

    QWidget *m_inner;
    QVBoxLayout *m_column;
    QList<QWidget *> m_rows;
    QList<QWidget *> m_waiting; // built after m_rows, not placed yet
    int m_side = 8;
};
