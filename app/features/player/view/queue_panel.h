#pragma once

#include "core/db/rows.h"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

class EditLock;
class LibraryRepository;
class PlayerController;
class PlaylistByIdStream;
class PlaylistStreams;
class QVBoxLayout;
class RowDragTracker;
class PlaylistDragController;
class VideoListArea;
class ThumbnailImages;
class VideoRotationsStream;
class VideoRow;
struct PlayerState;

// The account's library the queue panel shows and changes.
struct QueuePanelDeps
{
    LibraryRepository *repository = nullptr; // required
    EditLock *lock = nullptr;                // none: always editable
    VideoRotationsStream *rotations = nullptr;
    PlaylistStreams *playlists = nullptr;    // the playlist's own row, for the removal's question
    ThumbnailImages *images = nullptr;       // the rows' pictures; none: each row its own
};

// The play queue beside the picture: the playlist's entries with the playing one
// highlighted; reorder, rename and remove unless the edit lock is on. Draws what
// the player state holds: its entries follow the queue, the highlight moves with
// the playing index and the edit lock turns the rows' actions in place (position
// reports change nothing). UI thread.
class PlaylistSidePanel : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kWidth = 364;
    static constexpr int kCompactWidth = 208;

    PlaylistSidePanel(QueuePanelDeps deps, PlayerController &controller, std::optional<qint64> playlistId,
                      QWidget *parent = nullptr);
    ~PlaylistSidePanel() override;

    // Laid over the picture (translucent) or docked; compact in a narrow landscape window.
    void setPresentation(bool translucent, bool compact);
    bool isTranslucent() const { return m_translucent; }
    bool isCompact() const { return m_compact; }

    // The entries' rows made (those in view and near it) in list order.
    QList<VideoRow *> rows() const;
    VideoListArea *list() const { return m_list; }
    bool isEditable() const { return m_editable; }
    // The list while it can be reordered, null while the edit lock is on.
    VideoListArea *reorderableList() const { return m_editable ? m_list : nullptr; }
    RowDragTracker *dragTracker() const { return m_tracker; }
    QWidget *header() const { return m_header; }
    QWidget *closeButton() const { return m_close; }
    // How many times the list's entries were set from the queue.
    int buildCount() const { return m_builds; }

Q_SIGNALS:
    void closeRequested();
    // A rename, removal or reorder was not stored; `message` is the family's text.
    void writeFailed(const QString &message);

protected:
    void paintEvent(QPaintEvent *) override;
    void showEvent(QShowEvent *) override;

private:
    // What the list was built from.
    struct Shown
    {
        QList<Video> queue;
        int currentIndex = 0;
        std::optional<Video> video;
        bool editable = false;
        bool compact = false;
        bool operator==(const Shown &) const = default;
    };

    Shown wanted() const;
    void refresh();
    void rebuild();
    void buildHeader();
    void applySpacing();
    VideoRow *entry(const Video &video, int index, QWidget *parent);
    void giveActions(VideoRow *row);
    const Video *queued(qint64 id) const;
    void reorder(int from, int newIndex);
    void rename(const Video &video);
    void confirmRemove(const Video &video);
    void askRemove(const Video &video, bool permanent);
    void reloadQueue();

    PlayerController &m_controller;
    QPointer<PlayerController> m_player;
    std::optional<qint64> m_playlistId;
    bool m_translucent = false;
    bool m_compact = false;

    QPointer<EditLock> m_lock;
    LibraryRepository &m_repository;
    VideoRotationsStream *m_rotations;
    ThumbnailImages *m_images;
    PlaylistByIdStream *m_playlist = nullptr;

    QVBoxLayout *m_column = nullptr;
    QWidget *m_header = nullptr;
    QWidget *m_close = nullptr;
    VideoListArea *m_list = nullptr;
    std::unique_ptr<PlaylistDragController> m_drag;
    RowDragTracker *m_tracker = nullptr;
    std::optional<Shown> m_shown;
    bool m_editable = false;
    bool m_revealOnShow = true; // the playing entry is brought into view once the panel has its size
    QMetaObject::Connection m_removeWait; // a remove tap waiting for the playlist's row
    int m_builds = 0;
};
