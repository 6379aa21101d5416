#pragma once

#include "core/db/rows.h"

#include <QAbstractScrollArea>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>

#include <functional>
#include <optional>

class VideoRow;

// A scrolling column of video rows that builds only the rows in view: rows are
// made as they scroll in, kept by video id while they stay within half a view of
// it, and let go once they are farther. The scroll bar spans
// the whole list (rows not made yet count at the height of those made). A change
// of the list keeps each staying video's row (updated in place, moved to its new
// place); the rows first shown, and videos added later, pop in. UI thread.
class VideoListArea : public QAbstractScrollArea
{
    Q_OBJECT
public:
    // Makes the row for `video` at `index`, a child of `parent`.
    using Make = std::function<VideoRow *(const Video &video, int index, QWidget *parent)>;

    // A list this short keeps a row for every entry (made after those in view,
    // a few in each later turn): a few screens at most, scrolled without making rows.
    static constexpr int kWholeUpTo = 64;
    static constexpr int kMorePerTurn = 8;

    explicit VideoListArea(QWidget *parent = nullptr);

    void setMake(Make make) { m_make = std::move(make); }
    void setVideos(const QList<Video> &videos);
    const QList<Video> &videos() const { return m_videos; }
    // The rows made from here on start anew (their options changed).
    void remakeRows();
    void setSpacing(int spacing);
    void setSideMargin(int margin);
    void setEndMargin(int margin); // above the first row and below the last
    int sideMargin() const { return m_side; }

    // The rows made, in list order.
    QList<QWidget *> rows() const;
    VideoRow *rowOf(qint64 videoId) const { return m_made.value(videoId); }
    int indexOf(qint64 videoId) const { return m_indexOf.value(videoId, -1); }
    // Scrolls the least that shows entry `index` whole; returns its row.
    VideoRow *reveal(int index);
    // The entry at a height of the viewport (clamped to the list), -1 when empty.
    int indexAtViewportY(int y) const;
    // Where entry `index` is in the viewport (it may lie outside it).
    QRect entryRect(int index) const;
    // A row kept whatever the scrolling (the one being dragged).
    void setPinned(std::optional<qint64> videoId);
    // Keeps made, from a later turn on, the rows a view starting at entry `index`
    // shows (the queue's next entry): a jump there only places rows; -1 keeps none.
    void prepare(int index);

Q_SIGNALS:
    void rowMade(VideoRow *row);

protected:
    void resizeEvent(QResizeEvent *) override;
    void scrollContentsBy(int dx, int dy) override;
    bool viewportEvent(QEvent *event) override;

private:
    int heightOf(int index) const;
    int topOf(int index) const;
    int contentHeight() const;
    bool measure(VideoRow *row, int width); // true when its height changed
    // Makes entry `index`'s row (popping in, in that order, when it enters anew);
    // true when its height changed what was counted for it.
    bool makeRow(int index, int width, std::optional<int> popInOrder = std::nullopt);
    void makeMore();
    void makePrepared();
    int indexAtContentY(int y) const;
    bool isPrepared(int index) const;
    void updateScrollBar();
    void placeRows();
    void drop(VideoRow *row);

    Make m_make;
    QList<Video> m_videos;
    QHash<qint64, int> m_indexOf;
    QHash<qint64, VideoRow *> m_made;
    QHash<qint64, int> m_heights; // measured, by video id
    mutable QList<int> m_tops;    // where each entry starts, once measured
    mutable bool m_topsDirty = true;
    int m_estimate = 0; // the height of a row not made yet
    QSet<qint64> m_entering; // videos whose row pops in when it is made
    bool m_filled = false;   // the first rows were shown
    std::optional<qint64> m_pinned;
    int m_spacing = 4;
    int m_side = 8;
    int m_end = 8;
    bool m_placing = false;
    bool m_placeAgain = false;
    bool m_moreQueued = false;
    int m_prepared = -1;
    bool m_preparedQueued = false;
    QList<QPointer<VideoRow>> m_dropped; // hidden, let go a turn later
};
