#include "video_list.h"

#include <QEvent>
#include <QPointer>
#include <QScreen>
#include <QSet>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Runs a step in the turn after a widget's first paint, or after the widget is
// gone; once.
class AfterFirstPaint : public QObject
{
public:
    AfterFirstPaint(QWidget *watched, std::function<void()> next, QObject *owner)
        : QObject(owner), m_watched(watched), m_next(std::move(next))
    {
        watched->installEventFilter(this);
        connect(watched, &QObject::destroyed, this, &AfterFirstPaint::fire);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_watched && event->type() == QEvent::Paint)
            fire();
        return false;
    }

private:
    void fire()
    {
        if (!m_next)
            return;
        if (m_watched)
            m_watched->removeEventFilter(this);
        QTimer::singleShot(0, parent(), std::move(m_next));
        m_next = nullptr;
        deleteLater();
    }

    QPointer<QWidget> m_watched;
    std::function<void()> m_next;
};

} // namespace

VideoListArea::VideoListArea(QWidget *parent) : QScrollArea(parent), m_inner(new QWidget), m_column(new QVBoxLayout(m_inner))
{
    setObjectName(QStringLiteral("videoList"));
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    m_column->setContentsMargins(m_side, 8, m_side, 8);
    setWidget(m_inner);
}

void VideoListArea::setRows(const QList<QWidget *> &rows, int spacing, bool complete)
{
    // Each change lays out every row again: only when it really changes.
    if (m_column->spacing() != spacing)
        m_column->setSpacing(spacing);
    // The same rows in the same order: nothing to lay out again; more rows after
    // the same ones (a long list built in parts): only those are added, and only
    // once they are as many as the rows shown (or kMaxPlaced) or the list is
    // whole, since each addition lays out every row again: a list built over many
    // turns is laid out a few times, not once per turn, and no turn shows more
    // than kMaxPlaced new rows.
    if (rows.size() >= m_rows.size() && !m_rows.isEmpty() && std::equal(m_rows.cbegin(), m_rows.cend(), rows.cbegin())) {
        m_waiting = rows.mid(m_rows.size());
        if (!complete && m_waiting.size() < std::min<qsizetype>(m_rows.size(), kMaxPlaced))
            return;
        placeRows(m_waiting, m_column->count() - 1);
        m_waiting.clear();
        m_rows = rows;
        return;
    }
    const QSet<QWidget *> staying(rows.cbegin(), rows.cend());
    for (QWidget *old : std::as_const(m_rows) + std::as_const(m_waiting))
        if (!staying.contains(old))
            old->deleteLater();
    m_waiting.clear();
    while (m_column->count())
        delete m_column->takeAt(m_column->count() - 1);
    m_rows = rows;
    // The rows keep their own height: a row's inner stretches would otherwise
    // make it share the spare height with this one.
    m_column->addStretch(1);
    placeRows(rows, 0);
}

void VideoListArea::placeRows(const QList<QWidget *> &rows, int at)
{
    // A row shown in a shown column lays out every row of it again, and the
    // column has not grown to take the new rows yet, so every row moves: the
    // rows are placed and shown with the column's layout off, and the column is
    // laid out once for all of them.
    m_column->setEnabled(false);
    for (QWidget *row : rows)
        m_column->insertWidget(at++, row);
    if (m_inner->isVisible())
        for (QWidget *row : rows)
            if (!(row->isHidden() && row->testAttribute(Qt::WA_WState_ExplicitShowHide)))
                row->setVisible(true);
    m_column->setEnabled(true);
    m_column->activate();
}

void VideoListArea::setSideMargin(int margin)
{
    m_side = margin;
    m_column->setContentsMargins(margin, 8, margin, 8);
}

int VideoListArea::heightToFill() const
{
    const QWidget *top = window();
    if (top != this && top->height() > 0)
        return top->height();
    const QScreen *shown = screen();
    return shown ? shown->availableGeometry().height() : top->height();
}

void VideoListArea::afterFirstRowPainted(std::function<void()> next)
{
    if (m_rows.isEmpty()) {
        QTimer::singleShot(0, this, std::move(next));
        return;
    }
    new AfterFirstPaint(m_rows.first(), std::move(next), this);
}
