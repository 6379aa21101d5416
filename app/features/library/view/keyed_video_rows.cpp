/*
 * Matches a list of videos to row widgets by id, keeping and renumbering a row that accepts its
 * new data and building others while budget and height allow.
 */
#include "keyed_video_rows.h"

#include "video_row.h"

KeyedVideoRows::Rows KeyedVideoRows::rowsFor(const QList<Video> &videos, const Make &make, int budget, int fillHeight)
{
    int height = 0;
    QHash<qint64, QPointer<VideoRow>> kept;
    kept.reserve(videos.size());
    Rows out;
    out.rows.reserve(videos.size());
    for (int i = 0; i < videos.size(); ++i) {
        const Video &v = videos[i];
        // Null for an unknown id and also for a row deleted elsewhere, since the map holds
        // QPointers.
        VideoRow *row = m_rows.value(v.id);
        if (row && row->setVideo(v)) {
            row->setIndex(i);
        } else if (budget-- > 0 && height < fillHeight) {
            row = make(v, i);
        } else {
            out.complete = false;
            break;
        }
        kept.insert(v.id, row);
        out.rows << row;
        if (fillHeight != std::numeric_limits<int>::max())
            height += row->sizeHint().height();
    }
    m_rows = std::move(kept);
    return out;
}
