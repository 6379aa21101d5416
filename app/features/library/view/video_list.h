#pragma once

#include <QScrollArea>

class QVBoxLayout;

// A scrolling column of rows (video rows) with the page's margins.
class VideoListArea : public QScrollArea
{
    Q_OBJECT
public:
    explicit VideoListArea(QWidget *parent = nullptr);
    void setRows(const QList<QWidget *> &rows, int spacing);
    void setSideMargin(int margin);
    const QList<QWidget *> &rows() const { return m_rows; }
    int sideMargin() const { return m_side; }

private:
    QWidget *m_inner;
    QVBoxLayout *m_column;
    QList<QWidget *> m_rows;
    int m_side = 8;
};
