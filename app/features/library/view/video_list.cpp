/*
 * Lays out a long list as a column from few widgets: positions and the scroll range come from
 * heights, measured for the rows made and estimated for the rest. Changes of the list, margins,
 * size or scroll position lead to placeRows, which gives the rows their geometry, lets far ones go
 * and makes those in view. Zero timers add rows in later turns, through makeMore for short lists
 * and makePrepared for the view a jump will land on. Whatever changes a height, the spacing, the
 * end margin or the list has to set m_topsDirty, or topOf answers from old positions. No row
 * appears until setMake has been called.
 */
#include "video_list.h"

#include "video_row.h"

#include "core/motion/entrance.h"

#include <QEvent>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>

VideoListArea::VideoListArea(QWidget *parent) : QAbstractScrollArea(parent)
{
    setObjectName(QStringLiteral("videoList"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The page's ground shows through, as under a plain scrolling column.
    viewport()->setBackgroundRole(QPalette::NoRole);
    verticalScrollBar()->setSingleStep(20);
}

void VideoListArea::setVideos(const QList<Video> &videos)
{
    // The index as it was, kept to tell the videos that are new from those that stay.
    const QHash<qint64, int> before = m_indexOf;
    m_videos = videos;
    m_indexOf.clear();
    m_indexOf.reserve(videos.size());
    for (int i = 0; i < videos.size(); ++i)
        m_indexOf.insert(videos[i].id, i);
    for (auto it = m_made.begin(); it != m_made.end();) {
        VideoRow *row = it.value();
        const int at = m_indexOf.value(it.key(), -1);
        if (at >= 0 && row->setVideo(videos[at])) {
            row->setIndex(at);
            ++it;
            continue;
        }
        // Gone, or changed past what a row shows in place: made again when in view.
        if (m_pinned == it.key())
            m_pinned.reset();
        drop(row);
        it = m_made.erase(it);
    }
    // Heights of staying videos are kept even where no row is made, so the scroll range doesn't
    // jump when the list changes.
    for (auto it = m_heights.begin(); it != m_heights.end();)
        it = m_indexOf.contains(it.key()) ? std::next(it) : m_heights.erase(it);
    // Before the first rows were shown every video counts as entering; afterwards just the ids the
    // old index lacked, so a row made again for a staying video appears without the entrance.
    for (const Video &v : videos)
        if (!m_filled || !before.contains(v.id))
            m_entering.insert(v.id);
    m_topsDirty = true;
    placeRows();
}

void VideoListArea::remakeRows()
{
    for (VideoRow *row : std::as_const(m_made))
        drop(row);
    m_made.clear();
    // Old heights may not fit the new options. Until rows are measured again, entries count at
    // m_estimate, which is kept.
    m_heights.clear();
    m_pinned.reset();
    m_topsDirty = true;
    placeRows();
}

void VideoListArea::setSpacing(int spacing)
{
    if (spacing == m_spacing)
        return;
    m_spacing = spacing;
    m_topsDirty = true;
    placeRows();
}

void VideoListArea::setSideMargin(int margin)
{
    if (margin == m_side)
        return;
    m_side = margin;
    // The tops stay valid here: a side margin changes the rows' width, and measure marks the tops
    // dirty if a height changes with it.
    placeRows();
}

void VideoListArea::setEndMargin(int margin)
{
    if (margin == m_end)
        return;
    m_end = margin;
    m_topsDirty = true;
    placeRows();
}

QList<QWidget *> VideoListArea::rows() const
{
    // A hash has no useful order, so the rows are paired with their list index and sorted by it.
    QList<std::pair<int, QWidget *>> ordered;
    ordered.reserve(m_made.size());
    for (auto it = m_made.cbegin(); it != m_made.cend(); ++it)
        ordered.append({m_indexOf.value(it.key()), it.value()});
    std::sort(ordered.begin(), ordered.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    QList<QWidget *> out;
    out.reserve(ordered.size());
    for (const auto &entry : std::as_const(ordered))
        out.append(entry.second);
    return out;
}

int VideoListArea::heightOf(int index) const
{
    return m_heights.value(m_videos[index].id, m_estimate);
}

int VideoListArea::topOf(int index) const
{
    // Running sums, rebuilt on the first question after a change. With an end margin of 8, spacing
    // 4 and three rows of 60, the tops are 8, 72 and 136, and contentHeight gives 136 + 60 + 8 =
    // 204.
    if (m_topsDirty) {
        m_tops.resize(m_videos.size());
        int y = m_end;
        for (int i = 0; i < m_videos.size(); ++i) {
            m_tops[i] = y;
            y += heightOf(i) + m_spacing;
        }
        m_topsDirty = false;
    }
    return m_tops.value(index, m_end);
}

int VideoListArea::contentHeight() const
{
    if (m_videos.isEmpty())
        return 0;
    const int last = int(m_videos.size()) - 1;
    return topOf(last) + heightOf(last) + m_end;
}

int VideoListArea::indexAtViewportY(int y) const
{
    return indexAtContentY(y + verticalScrollBar()->value());
}

int VideoListArea::indexAtContentY(int y) const
{
    if (m_videos.isEmpty())
        return -1;
    topOf(0); // the tops up to date
    // Finds the first top beyond y and steps one back, so a gap belongs to the entry above it.
    // With tops 8, 72 and 136, y = 71 gives entry 0 and y = 72 gives entry 1; y = 3, inside the
    // end margin, is clamped to entry 0.
    const auto after = std::upper_bound(m_tops.cbegin(), m_tops.cend(), y);
    return std::max(0, int(after - m_tops.cbegin()) - 1);
}

void VideoListArea::prepare(int index)
{
    m_prepared = index >= 0 && index < m_videos.size() ? index : -1;
    // One timer serves several calls in the same turn; makePrepared reads m_prepared when it runs,
    // so the last index asked for wins.
    if (m_prepared >= 0 && !m_preparedQueued) {
        m_preparedQueued = true;
        QTimer::singleShot(0, this, &VideoListArea::makePrepared);
    }
}

bool VideoListArea::isPrepared(int index) const
{
    if (m_prepared < 0 || m_prepared >= m_videos.size())
        return false;
    // placeRows asks this before letting a row go; without it the rows made ahead would be dropped
    // as too far from the view.
    return index >= m_prepared && index <= indexAtContentY(topOf(m_prepared) + viewport()->height());
}

void VideoListArea::makePrepared()
{
    m_preparedQueued = false;
    if (m_prepared < 0 || m_prepared >= m_videos.size() || !m_make || !isVisible())
        return;
    const int width = viewport()->width() - 2 * m_side;
    const int from = m_prepared, view = viewport()->height();
    bool made = false;
    // topOf is asked anew at each step because makeRow may have changed the heights and with them
    // where the prepared view ends.
    for (int i = from; i < m_videos.size() && topOf(i) - topOf(from) < view; ++i) {
        if (m_made.contains(m_videos[i].id))
            continue;
        makeRow(i, width);
        made = true;
    }
    if (made)
        placeRows();
}

QRect VideoListArea::entryRect(int index) const
{
    return QRect(m_side, topOf(index) - verticalScrollBar()->value(), viewport()->width() - 2 * m_side, heightOf(index));
}

void VideoListArea::setPinned(std::optional<qint64> videoId)
{
    m_pinned = videoId;
    // A released row may lie far outside the view, so the pass that can let it go is run now.
    // Pinning needs no pass.
    if (!videoId)
        placeRows();
}

VideoRow *VideoListArea::reveal(int index)
{
    if (index < 0 || index >= m_videos.size())
        return nullptr;
    // Twice: the row made on the way may be taller than the rows it stood for.
    for (int pass = 0; pass < 2; ++pass) {
        const int top = topOf(index);
        const int bottom = top + heightOf(index);
        QScrollBar *bar = verticalScrollBar();
        const int view = viewport()->height();
        int y = bar->value();
        if (top < y)
            y = top;
        else if (bottom > y + view)
            y = std::min(top, bottom - view);
        // The range has to be current first, or setValue would clamp y to the old one.
        updateScrollBar();
        bar->setValue(y);
        placeRows();
    }
    return m_made.value(m_videos[index].id);
}

void VideoListArea::updateScrollBar()
{
    QScrollBar *bar = verticalScrollBar();
    const int view = viewport()->height();
    bar->setPageStep(view);
    bar->setRange(0, std::max(0, contentHeight() - view));
}

void VideoListArea::drop(VideoRow *row)
{
    row->hide();
    // Let go after the view the drop made is painted, and never under the event
    // the row may be handling (the one that scrolled it away).
    m_dropped.append(row);
    // The first drop starts the timer and later ones in the same turn join its list. The guarded
    // pointers cover a row deleted by other means before then.
    if (m_dropped.size() == 1)
        QTimer::singleShot(0, this, [this] {
            for (const QPointer<VideoRow> &gone : std::exchange(m_dropped, {}))
                if (gone)
                    gone->deleteLater();
        });
}

bool VideoListArea::measure(VideoRow *row, int width)
{
    const int h = width > 0 && row->hasHeightForWidth() ? row->heightForWidth(width) : row->sizeHint().height();
    const qint64 id = row->video().id;
    if (m_heights.value(id, -1) == h)
        return false;
    m_heights.insert(id, h);
    // The latest changed height becomes the guess for rows not made yet, which can move the tops
    // of many entries at once.
    m_estimate = h;
    m_topsDirty = true;
    return true;
}

void VideoListArea::placeRows()
{
    if (m_placing) {
        m_placeAgain = true; // the view changed under the pass (a scroll bar came or went)
        return;
    }
    m_placing = true;
    QScrollBar *bar = verticalScrollBar();
    const bool whole = m_videos.size() <= kWholeUpTo;
    // Measuring changes the range, the range can show or hide the scroll bar, and that changes the
    // width the rows are measured at. Passes repeat until nothing moves, four at most so that two
    // states can't alternate forever.
    for (int pass = 0; pass < 4; ++pass) {
        m_placeAgain = false;
        const int width = viewport()->width() - 2 * m_side;
        const int view = viewport()->height();
        // The first entry in view stays where it is while rows above it find their height.
        const int y = bar->value();
        const int anchor = m_videos.isEmpty() ? -1 : indexAtViewportY(0);
        // How far the view starts into its first entry. With tops 8 and 72 and a scroll of 100,
        // entry 1 is the anchor at offset 28; if entry 0 grows by 20, keepAnchor scrolls to 92 +
        // 28 = 120 and the picture stands still.
        const int anchorOffset = anchor >= 0 ? y - topOf(anchor) : 0;
        bool measured = false;
        for (VideoRow *row : std::as_const(m_made))
            measured = measure(row, width) || measured;
        const auto keepAnchor = [&] {
            updateScrollBar();
            if (anchor >= 0)
                bar->setValue(topOf(anchor) + anchorOffset);
        };
        keepAnchor();
        // Rows are made as they come into view and kept while they are near it.
        const int margin = view / 2;
        const int keepFirst = whole ? 0 : indexAtViewportY(-margin);
        const int keepLast = whole ? int(m_videos.size()) - 1 : indexAtViewportY(view + margin);
        for (auto it = m_made.begin(); it != m_made.end();) {
            const int at = m_indexOf.value(it.key(), -1);
            // A video no longer in the index gives -1, which is below any keepFirst, so its row
            // goes unless pinned.
            if ((at < keepFirst || at > keepLast) && m_pinned != it.key() && !isPrepared(at)) {
                drop(it.value());
                it = m_made.erase(it);
            } else {
                ++it;
            }
        }
        // Made only once shown: a list not laid out yet has no view to fill.
        const int first = m_videos.isEmpty() ? 0 : indexAtViewportY(0);
        bool made = false;
        for (int i = first; isVisible() && m_make && i < m_videos.size(); ++i) {
            if (topOf(i) - bar->value() >= view) // the heights found so far tell where the view ends
                break;
            if (m_made.contains(m_videos[i].id))
                continue;
            // makeRow stands before the `||` so that it runs for each entry; the other way round,
            // one changed height would stop further rows from being made.
            made = makeRow(i, width, i - first) || made;
        }
        // New heights also move the estimate, and with it the entries above the anchor that have
        // no row, so the scroll is corrected again.
        if (made)
            keepAnchor();
        const int scroll = bar->value();
        for (auto it = m_made.cbegin(); it != m_made.cend(); ++it) {
            const int at = m_indexOf.value(it.key());
            VideoRow *row = it.value();
            row->setGeometry(m_side, topOf(at) - scroll, width, heightOf(at));
            // A child created under a parent already visible stays hidden until it is shown
            // explicitly.
            if (viewport()->isVisible() && !row->isVisible())
                row->show();
        }
        if (!made && !measured && !m_placeAgain && bar->value() == y)
            break;
    }
    if (!m_made.isEmpty())
        m_filled = true;
    // Added videos outside the view lose their entrance here, so they don't pop in when scrolled
    // to later.
    if (isVisible())
        m_entering.clear();
    m_placing = false;
    if (whole && m_made.size() < m_videos.size() && !m_moreQueued) {
        m_moreQueued = true;
        QTimer::singleShot(0, this, &VideoListArea::makeMore);
    }
}

bool VideoListArea::makeRow(int index, int width, std::optional<int> popInOrder)
{
    const Video &v = m_videos[index];
    VideoRow *row = m_make(v, index, viewport());
    m_made.insert(v.id, row);
    if (popInOrder && m_entering.contains(v.id))
        PopInEntrance::attach(row, *popInOrder);
    // Emitted before the measuring, so what a directly connected slot changes in the row counts in
    // its height.
    Q_EMIT rowMade(row);
    return measure(row, width);
}

void VideoListArea::makeMore()
{
    m_moreQueued = false;
    if (m_videos.size() > kWholeUpTo || !m_make || !isVisible())
        return;
    const int width = viewport()->width() - 2 * m_side;
    // With 64 videos and 5 rows in view, the other 59 take eight turns: seven of 8 rows and one of
    // 3. placeRows queues the next turn while rows are lacking.
    int budget = kMorePerTurn;
    for (int i = 0; i < m_videos.size() && budget > 0; ++i) {
        if (m_made.contains(m_videos[i].id))
            continue;
        makeRow(i, width);
        --budget;
    }
    placeRows();
}

void VideoListArea::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    placeRows();
}

void VideoListArea::scrollContentsBy(int, int)
{
    // The base class isn't asked to move anything: rows get their places from the scroll bar's
    // value.
    placeRows();
}

bool VideoListArea::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::Resize || event->type() == QEvent::Show)
        placeRows();
    return QAbstractScrollArea::viewportEvent(event);
}
