#pragma once

#include "core/db/rows.h"

#include <QHash>
#include <QList>
#include <QPointer>

#include <functional>
#include <limits>

class VideoRow;
class QWidget;

// The rows of a list of videos, kept by video id: a video that stays keeps its
// row (updated in place and moved to its new place); only videos added get new
// rows, and only those removed lose theirs. UI thread.
class KeyedVideoRows
{
public:
    using Make = std::function<VideoRow *(const Video &video, int index)>;
    // New rows built in one turn of the event loop, at most.
    static constexpr int kRowsPerTurn = 24;

    struct Rows
    {
        QList<QWidget *> rows;
        bool complete = true; // false: the list stops early, more rows to build
    };

    // The rows for `videos` in their order; `make` builds the missing ones, at
    // most `budget` of them and none once the rows so far are `fillHeight` tall,
    // and the list ends before the first left unbuilt.
    Rows rowsFor(const QList<Video> &videos, const Make &make, int budget = std::numeric_limits<int>::max(),
                 int fillHeight = std::numeric_limits<int>::max());
    // Rows built from here on start anew (their options changed: width, edit lock).
    void clear() { m_rows.clear(); }

private:
    QHash<qint64, QPointer<VideoRow>> m_rows;
};
