#pragma once

#include "library_push_service.h"
#include "media_copy.h"
#include "thumbnail_queue.h"

#include "core/db/app_database.h"
#include "core/result.h"

#include <QFuture>
#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class AppLocalizations;
class FileSelector;
struct Task;

// The outcome of one add run.
struct AddLocalFilesResult
{
    int addedCount = 0;
    QStringList duplicateTitles; // in the order the files were met; may repeat
    bool operator==(const AddLocalFilesResult &) const = default;
};

// What one add run got through: its counts, the paths it handled (added, met as
// duplicates, or gone) and, when a copy or a write stopped it, why. The path
// that failed and those after it were not handled.
struct AddRunOutcome
{
    AddLocalFilesResult result;
    QStringList handledPaths;
    std::optional<DbError> failure;
};

// "Added N", "Added N (skipped duplicates: a, b)", "Already added: a, b" or,
// when nothing happened, `nothingText` ("There were no files to add").
QString addLocalFilesMessage(const AppLocalizations &texts, const AddLocalFilesResult &result,
                             const QString &nothingText);

// The one writer of videos, playlists and memberships. Every call reads the
// database afresh and answers when its database work is done; pushes start
// after the commit, on the UI thread, without being awaited. Lives on the UI
// thread; the add run steps on it too, awaiting its hash and copy jobs (on the
// global thread pool) and its database work. A run still going when the
// repository goes answers DbError::closed() at once and ends at its next step.
class LibraryRepository : public QObject
{
    Q_OBJECT
public:
    struct Services
    {
        AppDatabase *db = nullptr;
        QString supportFolder;                  // holds "media", "thumbnails", "share_inbox"
        std::function<LibraryPushService *()> push; // read afresh at every push; null: no pushes
        FrameGrabberFactory grabbers;
        ThumbnailQueue::Settle settle = {};
        QString owner; // the account whose staged copies these are; empty: signed out
    };
    explicit LibraryRepository(Services services, QObject *parent = nullptr);
    ~LibraryRepository() override;

    QString mediaFolder() const;
    QString shareInboxFolder() const;
    QString thumbnailsFolder() const;
    ThumbnailQueue &thumbnails() { return *m_thumbnails; }

    // Adding files.
    QFuture<DbResult<AddLocalFilesResult>> addLocalFiles(qint64 playlistId, const QStringList &paths);
    // The same run, answering what it added before a failure together with it.
    QFuture<AddRunOutcome> addLocalFilesWithOutcome(qint64 playlistId, const QStringList &paths);
    void addVideosFromPicker(FileSelector &picker, qint64 playlistId,
                             std::function<void(const DbResult<AddLocalFilesResult> &)> done);
    // Copies into the media folder under a name no file has, staged until its
    // row is stored; never overwrites. The copy, or why there is none. Any thread,
    // once the start's sweep (the repository's first database job) is done.
    Result<StagedCopy, DbError> copyToAppFolder(const QString &source) const;
    QFuture<DbResult<qint64>> addLocalVideoInPlaylist(std::optional<QString> contentHash, const QString &filePath,
                                                     qint64 playlistId, const QString &title);
    QFuture<DbResult<std::monostate>> appendToPlaylist(qint64 playlistId, qint64 videoId);
    void enqueueThumbnail(const QString &filePath, qint64 videoId);

    // Playlists and memberships.
    QFuture<DbResult<qint64>> createPlaylist(qint64 color, const QString &name, qint64 profileId);
    QFuture<DbResult<std::monostate>> renamePlaylist(qint64 playlistId, const QString &name);
    QFuture<DbResult<std::monostate>> renameVideo(qint64 videoId, const QString &title);
    QFuture<DbResult<std::monostate>> reorderPlaylists(qint64 profileId, int oldIndex, int newIndex);
    QFuture<DbResult<std::monostate>> reorderVideoInPlaylist(qint64 playlistId, int oldIndex, int newIndex);
    QFuture<DbResult<std::monostate>> moveVideoToPlaylist(qint64 sourcePlaylistId, qint64 targetPlaylistId,
                                                          qint64 videoId);
    QFuture<DbResult<std::monostate>> removeVideoFromPlaylist(qint64 playlistId, qint64 videoId);
    QFuture<DbResult<std::monostate>> hardDeleteVideo(qint64 videoId);
    QFuture<DbResult<std::monostate>> deletePlaylist(qint64 playlistId);
    // Empties the share inbox of imported files, but keeps `keep` (files still
    // waiting for a playlist) and leaves it alone while an import writes into it.
    void clearShareInbox(const QStringList &keep = {}, bool importRunning = false) const;

    // Playlists of a profile (all when none), uncategorized first, then order, then id.
    QFuture<DbResult<QList<Playlist>>> playlistsOf(std::optional<qint64> profileId);

    // The position a reordered entry takes in the list of n after removal; none
    // when `oldIndex` is outside it.
    static std::optional<int> reorderTarget(int n, int oldIndex, int newIndex);

    // Pushes gathered by a worker body, sent on the UI thread after it committed.
    using Pushes = std::vector<std::function<void(LibraryPushService &)>>;

private:
    struct AddRun;
    // A worker body's value with the pushes it gathered, not sent yet.
    template<typename T>
    using Job = QFuture<DbResult<std::pair<T, Pushes>>>;

    template<typename T, typename Body>
    Job<T> job(Body body);
    template<typename T>
    QFuture<DbResult<T>> sent(Job<T> job); // its value, its pushes sent once it committed
    template<typename T, typename Body>
    QFuture<DbResult<T>> write(Body body) { return sent(job<T>(std::move(body))); }
    Job<qint64> fileJob(std::optional<QString> contentHash, const QString &filePath, qint64 playlistId,
                        const QString &title, std::optional<QString> stagedFrom);
    Job<std::monostate> appendJob(qint64 playlistId, qint64 videoId);
    void send(const Pushes &pushes);
    Task runAdd(std::shared_ptr<AddRun> run, qint64 playlistId, QStringList paths);
    void finish(const std::shared_ptr<AddRun> &run, std::optional<DbError> failure = std::nullopt);

    AppDatabase &m_db;
    QString m_support;
    QString m_owner;
    std::function<LibraryPushService *()> m_push;
    std::unique_ptr<ThumbnailQueue> m_thumbnails;
    std::vector<std::shared_ptr<AddRun>> m_runs; // in flight
    QFuture<DbResult<int>> m_swept;              // the start's sweep of unfinished copies
};

// The scope's repository over its database; pictures through libmpv.
inline const Provider<LibraryPushSlot> libraryPushSlotProvider{[](Scope &) { return std::make_unique<LibraryPushSlot>(); }};
std::unique_ptr<LibraryRepository> makeLibraryRepository(Scope &scope);
inline const Provider<LibraryRepository> libraryRepositoryProvider{[](Scope &s) { return makeLibraryRepository(s); }};
