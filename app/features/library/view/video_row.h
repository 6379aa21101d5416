#pragma once

#include "core/db/rows.h"
#include "features/library/model/video_sync_state.h"

#include <QColor>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class AppLocalizations;
class ModalBarrier;
class QLabel;
class QVBoxLayout;
class RotatedVideoThumb;
class ThumbnailImages;
class VideoRotationsStream;
class VideoSyncStateWatch;
class VideoSyncStates;

// What a row's sync line draws for a video; none for video-site videos and synced ones.
struct SyncLineLook
{
    enum class Mark { queue, spinner, download, off };
    Mark mark = Mark::queue;
    QColor color;
    QString label;
    bool operator==(const SyncLineLook &) const = default;
};
std::optional<SyncLineLook> syncLineLook(const AppLocalizations &texts, const Video &video);
std::optional<SyncLineLook> syncLineLook(const AppLocalizations &texts, const Video &video, VideoSyncState state);

// True when the cloud has the video's file and this device does not.
bool isUndownloaded(const Video &video);

// The one line that stands for a video in the library's lists and the player's
// queue. Performs no edit itself: callers pass handlers, or none when editing is
// not allowed. UI thread.
class VideoRow : public QWidget
{
    Q_OBJECT
public:
    struct Options
    {
        int index = 0;
        bool highlighted = false;
        bool showActions = false;
        bool showDragHandle = false;
        bool wideActions = false;
        bool showPositionBadge = false;
        bool compact = false;
        std::function<void()> onTap;
        std::function<void()> onRename; // none hides it
        std::function<void()> onDelete; // none hides it
        // Opens the per-video sync status sheet (a local video without its file,
        // or a tap on the sync line).
        std::function<void(const Video &, VideoSyncState)> onSyncStatus;
        // The sync line follows this video's entry; none: only what `setVideo` brings.
        VideoSyncStates *syncStates = nullptr;
        ThumbnailImages *images = nullptr; // decodes the picture; a private one when none
    };

    VideoRow(const Video &video, Options options, VideoRotationsStream *rotations, QWidget *parent = nullptr);
    ~VideoRow() override;

    // Shows a newer copy of the same video in place (title, picture, sync line)
    // and true; false when the change needs a row built anew (kind, favourite
    // star, placeholder icon).
    bool setVideo(const Video &video);
    // The row's place in its list (the position badge).
    void setIndex(int index);
    // Shows or drops the drag handle and the rename and delete actions in place
    // (the edit lock turned); the thumbnail takes the width that goes with them.
    void setEditing(bool showActions, bool showDragHandle, std::function<void()> onRename,
                    std::function<void()> onDelete);
    // Marks the row as the one playing, in place.
    void setHighlighted(bool highlighted);

    const Video &video() const { return m_video; }
    const Options &options() const { return m_options; }
    static int thumbnailWidth(bool compact, bool showActions);

    QWidget *thumbnail() const { return m_thumb; }
    QLabel *titleLabel() const { return m_title; }
    QWidget *syncLine() const { return m_syncLine; } // null when nothing is shown

Q_SIGNALS:
    void syncStatusRequested();

protected:
    void paintEvent(QPaintEvent *) override;
    void mouseReleaseEvent(QMouseEvent *) override;
    void mousePressEvent(QMouseEvent *) override;

private:
    QWidget *makeThumb(VideoRotationsStream *rotations);
    QWidget *makeActions();
    void placeEditing();
    QFont titleFont() const;
    void openSyncStatus();
    void showSyncState(VideoSyncState state);

    Video m_video;
    Options m_options;
    VideoSyncState m_syncState = VideoSyncState::notSynced;
    std::unique_ptr<VideoSyncStateWatch> m_syncWatch;
    QVBoxLayout *m_column = nullptr;
    RotatedVideoThumb *m_picture = nullptr;
    QWidget *m_marks = nullptr;
    QWidget *m_thumb = nullptr;
    QWidget *m_handle = nullptr;
    QWidget *m_actions = nullptr;
    QLabel *m_title = nullptr;
    QWidget *m_syncLine = nullptr;
    bool m_pressed = false;
};

// Asks before removing a video from a list (`permanent` false) or deleting it
// for good. `done` receives true (confirmed), false (cancelled) or none (a tap
// outside the dialog).
ModalBarrier *showDeleteConfirmDialog(QWidget *context, const QString &title,
                                      std::function<void(std::optional<bool>)> done, bool permanent = true);
