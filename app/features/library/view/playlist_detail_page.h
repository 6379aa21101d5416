#pragma once

#include "library_page.h"
#include "playlist_drag.h"

#include "features/library/model/pending_moves.h"

#include <QMenu>

class DropTargetArea;
class ElidedLabel;
class LabeledIconButton;
class MessageBar;
class PlaylistByIdStream;
class StreamErrorView;
class VideoListArea;
class VideoListBody;
class VideoRow;
class VideosInPlaylistStream;

// One playlist's videos in their stored order. Opens the player with the
// playlist as its queue; while editing is allowed, adds, renames and removes
// videos. A side pane lists the profile's playlists. UI thread.
class PlaylistDetailPage : public QWidget
{
    Q_OBJECT
public:
    static inline const QColor kMissingTint{0xC4, 0xB5, 0xA3};

    PlaylistDetailPage(LibraryPageServices services, qint64 playlistId, QWidget *parent);

    qint64 playlistId() const { return m_playlistId; }
    QColor headerTint() const { return m_tint; }
    QString headerTitle() const;
    bool isNarrow() const { return m_narrow; }
    bool isPaneOpen() const { return m_paneOpen; }
    QWidget *sidePane() const { return m_pane; }
    QWidget *wideActions() const { return m_head.wideActions; }
    QWidget *bottomBar() const { return m_bottomBar; }
    VideoListArea *list() const { return m_list; }
    QWidget *emptyView() const { return m_empty; }
    QWidget *errorView() const;
    MessageBar *messageBar() const { return m_message; }
    QMenu *addMenu() const { return m_menu; }

    void togglePane();
    // The add action of either Add button, its menu right under `button`.
    void showAddMenu(QWidget *button);
    static int listSideMargin(int windowWidth);
    PlaylistDragController &dragController() { return m_drag; }
    RowDragTracker *dragTracker() const { return m_tracker; }

protected:
    void resizeEvent(QResizeEvent *) override;
    void showEvent(QShowEvent *) override;

private:
    bool canEdit() const;
    void refreshHeader();
    void refreshList();
    VideoRow *makeRow(const Video &video, int index, QWidget *parent);
    // A row's drag handle and its rename and delete actions, as editing allows now.
    void giveActions(VideoRow *row);
    void refreshPane();
    void applyWidth();
    const Video *shownVideo(qint64 id) const;
    void rename(const Video &video);
    void confirmRemove(const Video &video);
    void askRemove(const Video &video, bool permanent);
    void addFromPicker();
    void onDragStateChanged();
    void setPaneOpen(bool open);
    std::optional<qint64> paneTargetAt(QPoint global) const;
    // Marks the side row a drag at `global` would drop on; none clears the mark.
    void markPaneTarget(std::optional<QPoint> global);
    void moveToPlaylist(int from, qint64 target);
    void reorder(int from, int newIndex);

    LibraryPageServices m_s;
    qint64 m_playlistId;
    PlaylistByIdStream &m_playlist;
    VideosInPlaylistStream &m_videos;
    PendingMoves m_moves; // shown over the stream's list until it has them
    QList<Video> m_shown; // as the list shows it
    QPointer<EditLock> m_lock;
    LibraryHeader m_head;
    LabeledIconButton *m_listButton;
    QWidget *m_bottomBar;
    QWidget *m_pane;
    QWidget *m_divider;
    VideoListBody *m_body;
    QWidget *m_empty;
    VideoListArea *m_list;
    StreamErrorView *m_error;
    DropTargetArea *m_drop;
    MessageBar *m_message;
    QPointer<QMenu> m_menu;
    QColor m_tint = kMissingTint;
    bool m_narrow = false;
    bool m_paneOpen = false;
    bool m_paneOpenedByDrag = false;
    PlaylistDragController m_drag;
    RowDragTracker *m_tracker = nullptr;
    bool m_firstShow = true;
    bool m_editable = false; // as the rows show it
    bool m_wide = false;
    int m_shownWidth = -1;
};
