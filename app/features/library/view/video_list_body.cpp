/*
 * Switches a page between its busy view, empty view, failure text and video list. showStateOf
 * handles the first three and reports what it found; on Shows::videos the page calls showVideos,
 * which fills the list before turning to it. makeLibraryVideoRow builds the rows such a list
 * shows.
 */
#include "video_list_body.h"

#include "library_page.h"
#include "stream_error_view.h"
#include "video_list.h"
#include "video_row.h"

#include "core/widgets/busy_view.h"
#include "features/library/library_providers.h"

VideoListBody::VideoListBody(const std::function<QWidget *(QWidget *body)> &makeEmpty, QWidget *parent)
    : QStackedWidget(parent)
{
    QWidget *loading = makeBusyView(this);
    m_empty = makeEmpty(this);
    m_empty->setObjectName(QStringLiteral("empty"));
    m_list = new VideoListArea(this);
    m_error = new StreamErrorView(this);
    addWidget(loading);
    addWidget(m_empty);
    addWidget(m_list);
    addWidget(m_error);
}

VideoListBody::Shows VideoListBody::showStateOf(const LibraryStream<QList<Video>> &stream)
{
    // A failure is asked for first, so it also covers a stream that still holds a value from
    // before.
    if (m_error->showFailureOf(stream)) {
        setCurrentWidget(m_error);
        return Shows::failure;
    }
    if (!stream.hasValue()) {
        // The busy view is at index 0 because the constructor adds it first.
        setCurrentIndex(0);
        return Shows::loading;
    }
    if (stream.value().isEmpty()) {
        setCurrentWidget(m_empty);
        return Shows::empty;
    }
    return Shows::videos;
}

void VideoListBody::showVideos(const QList<Video> &videos)
{
    m_list->setVideos(videos);
    setCurrentWidget(m_list);
}

VideoRow *makeLibraryVideoRow(const LibraryPageServices &services, const Video &video, int index, bool wide,
                              std::optional<qint64> queue, QWidget *parent)
{
    VideoRow::Options o;
    o.index = index;
    o.showPositionBadge = true;
    o.wideActions = wide;
    o.onSyncStatus = services.syncStatus;
    o.syncStates = services.syncStates;
    o.images = services.images;
    // Captures copies, so the tap doesn't depend on `services` or `video` outliving this call.
    o.onTap = [push = services.navigation.push, id = video.id, queue] {
        if (push)
            push(playerRoute(id, queue));
    };
    return new VideoRow(video, o, services.rotations, parent);
}
