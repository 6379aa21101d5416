#pragma once

#include "core/db/rows.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class EditLock;
class LibraryRepository;
class PlayerController;
class PlaylistByIdStream;
class QScrollArea;
class QVBoxLayout;
class ReorderableList;
class Scope;
class VideoRotationsStream;
class VideoRow;
struct PlayerState;

// The play queue beside the picture: the playlist's entries with the playing one
// highlighted; reorder, rename and remove unless the edit lock is on. Draws what
// the player state holds: it rebuilds only when the queue, the playing index or
// the open video changes (not on position reports). UI thread.
class PlaylistSidePanel : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kWidth = 364;
    static constexpr int kCompactWidth = 208;

    PlaylistSidePanel(Scope &scope, PlayerController &controller, std::optional<qint64> playlistId,
                      QWidget *parent = nullptr);

    // Laid over the picture (translucent) or docked; compact in a narrow landscape window.
    void setPresentation(bool translucent, bool compact);
    bool isTranslucent() const { return m_translucent; }
    bool isCompact() const { return m_compact; }

    // The entries' rows in list order.
    QList<VideoRow *> rows() const;
    bool isEditable() const { return m_editable; }
    // The editable list, null while the edit lock is on.
    ReorderableList *reorderableList() const { return m_reorderable; }
    QWidget *header() const { return m_header; }
    QWidget *closeButton() const { return m_close; }
    // How many times the list was built.
    int buildCount() const { return m_builds; }

Q_SIGNALS:
    void closeRequested();
    // A rename, removal or reorder was not stored; `message` is the family's text.
    void writeFailed(const QString &message);

protected:
    void paintEvent(QPaintEvent *) override;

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
    QWidget *entry(const Video &video, int index, bool editable, QWidget *parent);
    void reorder(int from, int to);
    void rename(const Video &video);
    void confirmRemove(const Video &video);
    void askRemove(const Video &video, bool permanent);
    void reloadQueue();

    Scope &m_scope;
    PlayerController &m_controller;
    QPointer<PlayerController> m_player;
    std::optional<qint64> m_playlistId;
    bool m_translucent = false;
    bool m_compact = false;

    QPointer<EditLock> m_lock;
    LibraryRepository &m_repository;
    VideoRotationsStream *m_rotations;
    PlaylistByIdStream *m_playlist = nullptr;

    QVBoxLayout *m_column = nullptr;
    QWidget *m_header = nullptr;
    QWidget *m_close = nullptr;
    QScrollArea *m_scroll = nullptr;
    ReorderableList *m_reorderable = nullptr;
    QList<VideoRow *> m_rows;
    std::optional<Shown> m_shown;
    QList<qint64> m_entered; // videos whose entry has popped in already
    bool m_editable = false;
    QMetaObject::Connection m_removeWait; // a remove tap waiting for the playlist's row
    int m_builds = 0;
};
