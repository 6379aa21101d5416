#pragma once

#include "core/db/rows.h"

#include <QStackedWidget>

#include <functional>
#include <optional>

template<typename T>
class LibraryStream;
class StreamErrorView;
class VideoListArea;
class VideoRow;
struct LibraryPageServices;

// A page's list of videos and what stands in its place: the busy view while the
// stream loads, the page's own empty view, and the stream's failure. UI thread.
class VideoListBody : public QStackedWidget
{
    Q_OBJECT
public:
    enum class Shows { loading, failure, empty, videos };

    // `makeEmpty` builds the page's empty view as a child of the body.
    explicit VideoListBody(const std::function<QWidget *(QWidget *body)> &makeEmpty, QWidget *parent = nullptr);

    VideoListArea *list() const { return m_list; }
    QWidget *emptyView() const { return m_empty; }
    StreamErrorView *errorView() const { return m_error; }

    // Shows the failure, the busy view or the empty view, as the stream stands;
    // with videos to show it changes nothing: the page readies its rows, then
    // calls showVideos.
    Shows showStateOf(const LibraryStream<QList<Video>> &stream);
    void showVideos(const QList<Video> &videos);

private:
    QWidget *m_empty;
    VideoListArea *m_list;
    StreamErrorView *m_error;
};

// A library list's row: numbered, with its sync line; a tap plays the video,
// with `queue` as the player's queue when given.
VideoRow *makeLibraryVideoRow(const LibraryPageServices &services, const Video &video, int index, bool wide,
                              std::optional<qint64> queue, QWidget *parent);
