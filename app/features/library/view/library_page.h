#pragma once

#include "library_header.h"
#include "library_navigation.h"
#include "profile_switch.h"

#include "core/db/rows.h"
#include "core/widgets/kit_services.h"

#include <QPointer>
#include <QSet>
#include <QWidget>

#include <functional>
#include <optional>

class AllProfiles;
class AuthSessionNotifier;
class AppDatabase;
class MessageBar;
class EditLock;
class FileSelector;
class VideoSiteAdder;
enum class VideoSyncState;
class FavoritesStream;
class FavoritesTile;
class LastPlayedStream;
class ActiveProfileState;
class LibraryRepository;
class PendingSharedFiles;
class PlaylistGridView;
class PlaylistStreams;
class PlaylistsStream;
class PalvoHeaderSurface;
class ElidedLabel;
class QLabel;
class QStackedWidget;
class StreamErrorView;
class ThumbnailImages;
class VideoRotationsStream;
class VideoSyncStates;

// What the library's pages read and call; all owned by the account's scope.
struct LibraryPageServices
{
    AppDatabase *db = nullptr;
    LibraryRepository *repository = nullptr;
    ActiveProfileState *activeProfile = nullptr;
    AllProfiles *profiles = nullptr;
    PlaylistsStream *playlists = nullptr;
    FavoritesStream *favorites = nullptr;
    LastPlayedStream *lastPlayed = nullptr;
    PlaylistStreams *streams = nullptr;
    VideoRotationsStream *rotations = nullptr;
    PendingSharedFiles *pendingShared = nullptr;
    LibraryNavigation navigation;
    std::function<void(QObject *page)> kickSync;                     // one sync tick after the next frame, unless the page went
    std::function<void(QWidget *, const QStringList &)> shareSheet;   // files waiting for a playlist
    std::function<void(const QString &)> importLog;                  // one line of the import log
    FileSelector *picker = nullptr;                                  // the file dialog for "Add a video from a file"
    VideoSiteAdder *siteAdder = nullptr;                             // files video-site links
    std::function<void(const Video &, VideoSyncState)> syncStatus;   // the per-video sync status sheet
    VideoSyncStates *syncStates = nullptr;                           // the rows' sync lines follow it
    std::function<QWidget *(QWidget *parent)> makeSyncIndicator;     // the header's sync mark; none without sync
    std::function<QWidget *(QWidget *parent)> makeSyncStatusBar;     // the strip above the content
    std::function<void(QWidget *context)> firstUploadTip;            // after videos were added; does not wait
    EditLock *lock = nullptr;                                        // none: editing is allowed
    KitServices kit;                                                 // the header's toggles and the first-open help
    ThumbnailImages *images = nullptr;                               // the account's picture cache; none: a private one
    ProfileSwitchServices profileSwitch;
    AuthSessionNotifier *session = nullptr; // the account chip; none in tests that need no chip
};

// Resumes the last played video: "Continue" and its title; takes no space
// while there is nothing to resume or its video is gone.
class ResumeBanner : public QWidget
{
    Q_OBJECT
public:
    ResumeBanner(AppDatabase &db, LastPlayedStream &lastPlayed, LibraryNavigation navigation,
                 QWidget *parent = nullptr);
    QLabel *titleLabel() const { return m_title; }
    std::optional<qint64> shownVideo() const { return m_video ? std::optional<qint64>(m_video->id) : std::nullopt; }

protected:
    void paintEvent(QPaintEvent *) override;
    void mouseReleaseEvent(QMouseEvent *) override;

private:
    void refresh();

    AppDatabase &m_db;
    LastPlayedStream &m_lastPlayed;
    LibraryNavigation m_navigation;
    QLabel *m_title;
    std::optional<Video> m_video;
    std::optional<qint64> m_playlistId;
    int m_generation = 0;
};

// The library's home: the active profile's playlists as cards, with the
// favourites and Unsorted cards in front. Writes only through the repository.
// Build it with a parent under the window that offers the catalogue. UI thread.
class LibraryPage : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kNarrowWidth = 600;
    static constexpr int kBottomBarHeight = 74;
    static inline const QColor kNoProfileTint{0xFF, 0x9C, 0x2A};

    LibraryPage(LibraryPageServices services, QWidget *parent);
    ~LibraryPage() override;

    bool isNarrow() const { return m_narrow; }
    QColor headerTint() const;
    QString headerTitle() const;
    PalvoHeaderSurface *header() const { return m_head.surface; }
    QWidget *wideActions() const { return m_head.wideActions; }
    QWidget *narrowActions() const { return m_head.narrowActions; }
    QWidget *bottomBar() const { return m_bottomBar; }
    PlaylistGridView *grid() const { return m_grid; }
    ResumeBanner *banner() const { return m_banner; }
    MessageBar *messageBar() const { return m_message; }
    // Runs the new-playlist action of either button.
    void createPlaylist();

protected:
    void resizeEvent(QResizeEvent *) override;
    void showEvent(QShowEvent *) override;

private:
    bool canEdit() const;
    void applyWidth();
    void refreshHeader();
    void rebuildGrid();
    int favoritesCount() const; // 0 while loading or failed
    void onMoved(int from, int to);
    void renamePlaylist(const Playlist &playlist);
    void deletePlaylist(const Playlist &playlist);
    void askWhereToPutShared();

    LibraryPageServices m_s;
    QPointer<EditLock> m_lock;
    LibraryHeader m_head;
    QWidget *m_bottomBar;
    ResumeBanner *m_banner;
    QStackedWidget *m_body;
    StreamErrorView *m_status;
    PlaylistGridView *m_grid = nullptr;
    MessageBar *m_message = nullptr;
    FavoritesTile *m_favoritesTile = nullptr;
    int m_fixedCount = 0;
    QSet<QString> m_entered; // keys of the tiles that popped in already
    bool m_narrow = false;
    bool m_firstShow = true;
    bool m_editable = true;
    QColor m_tintColor = kNoProfileTint;
};
