/*
 * Runs the library's edits as database jobs and hands the resulting changes to the push service. A
 * job body works on a session and collects closures in a `Pushes` list; `job` pairs that list with
 * the body's value, and `sent` unpacks the pair back on the repository's thread, so a job that
 * fails sends nothing. Adding files is a coroutine that takes one path at a time through hash,
 * duplicate lookup, staged copy, rows and thumbnail, and shares an `AddRun` with the repository.
 * Deleting and reordering write their rows in a transaction and touch media files or gather the
 * last pushes after it.
 */
#include "library_repository.h"

#include "content_hash.h"
#include "media_copy.h"
#include "mpv_frame_grabber.h"

#include "core/async/coro.h"
#include "core/db/account_db.h"
#include "core/i18n/display_names.h"
#include "core/log.h"
#include "core/media/media_types.h"
#include "core/platform/file_selector.h"
#include "core/platform/platform.h"
#include "l10n/app_localizations.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <atomic>
#include <coroutine>

namespace {

constexpr char kLibraryRepositoryLogTag[] = "Library";
constexpr char kShareLogTag[] = "Share"; // the share inbox keeps the share flow's tag

using Pushes = LibraryRepository::Pushes;
using StopFlag = std::shared_ptr<const std::atomic<bool>>;

// One past the highest stored number, so gaps are not filled: orders 0, 1, 5 give 6. In an empty
// playlist MAX is NULL, NULL + 1 stays NULL, and COALESCE makes it 0.
qint64 nextOrder(SqlSession &s, qint64 playlistId)
{
    const QList<QVariantMap> rows = s.select(
        QStringLiteral("SELECT COALESCE(MAX(sort_order) + 1, 0) AS next FROM playlist_videos WHERE playlist_id = ?"),
        {playlistId});
    // An aggregate without GROUP BY yields one row even when no membership matches, so there is a
    // first row to read.
    return rows.first().value(QStringLiteral("next")).toLongLong();
}

bool hasMembership(SqlSession &s, qint64 playlistId, qint64 videoId)
{
    return !s.select(QStringLiteral("SELECT 1 FROM playlist_videos WHERE playlist_id = ? AND video_id = ?"),
                     {playlistId, videoId})
                .isEmpty();
}

// Insert-or-ignore at the end; pushed only when a row was added.
void append(SqlSession &s, qint64 playlistId, qint64 videoId, Pushes &pushes)
{
    const qint64 order = nextOrder(s, playlistId);
    const int added = s.execute(
        QStringLiteral("INSERT OR IGNORE INTO playlist_videos (playlist_id, video_id, sort_order) VALUES (?, ?, ?)"),
        {playlistId, videoId, order});
    // The pair was already there: it keeps its old position, and the order worked out above is
    // dropped.
    if (added == 0)
        return;
    // Raw SQL writes are reported by hand, here and in the other methods; the typed insert and
    // update calls are not followed by a mark.
    s.markChanged(QStringLiteral("playlist_videos"), WriteKind::Insert);
    pushes.push_back([=](LibraryPushService &p) { p.pushPlaylistVideoUpsert(playlistId, videoId, order); });
}

std::optional<Playlist> playlistRow(SqlSession &s, qint64 id)
{
    const PlaylistsTable table;
    return s.getSingle(Select(table).where(table.id.eq(id)));
}

std::optional<Video> videoRow(SqlSession &s, qint64 id)
{
    const VideosTable table;
    return s.getSingle(Select(table).where(table.id.eq(id)));
}

// None when the profile has no such list. deletePlaylist then refuses to delete, while
// removeVideoFromPlaylist goes on and skips the append.
std::optional<qint64> uncategorizedOf(SqlSession &s, qint64 profileId)
{
    const QList<QVariantMap> rows = s.select(
        QStringLiteral("SELECT id FROM playlists WHERE is_uncategorized = 1 AND profile_id = ? LIMIT 1"), {profileId});
    if (rows.isEmpty())
        return std::nullopt;
    return rows.first().value(QStringLiteral("id")).toLongLong();
}

// The id as last key fixes the sequence when two playlists share a sort_order. Reordering needs
// that, since it names entries by their index in this list.
QList<Playlist> orderedPlaylists(SqlSession &s, std::optional<qint64> profileId, bool withUncategorized)
{
    const PlaylistsTable t;
    Select<PlaylistsTable> query(t);
    if (profileId)
        query.where(t.profileId.eq(*profileId));
    if (!withUncategorized)
        query.where(t.isUncategorized.eq(false));
    query.orderBy({t.isUncategorized.desc(), t.sortOrder.asc(), t.id.asc()});
    return s.get(query);
}

QList<qint64> ids(const QList<QVariantMap> &rows, const QString &column)
{
    QList<qint64> out;
    for (const QVariantMap &row : rows)
        out.append(row.value(column).toLongLong());
    return out;
}

} // namespace

// One add run's answer, shared by its coroutine and the repository so that
// either can give it; the first answer counts. UI thread, except `stopFlag`,
// which the run's pool jobs read.
struct LibraryRepository::AddRun
{
    QPromise<AddRunOutcome> promise;
    // Has a shared pointer of its own, so that a pool job can keep the flag alive without holding
    // the run and its promise.
    std::shared_ptr<std::atomic<bool>> stopFlag = std::make_shared<std::atomic<bool>>(false);
    // Filled in by runAdd as it goes. Whatever stands here when the run is answered goes out, so a
    // failed run still reports the files before the failure.
    AddRunOutcome progress;
    bool answered = false;

    bool stopped() const { return stopFlag->load(); }
    void answer(std::optional<DbError> failure)
    {
        if (answered)
            return;
        answered = true;
        // addResult copies `progress`, so the failure has to be in it before that call.
        progress.failure = std::move(failure);
        promise.addResult(progress);
        promise.finish();
    }
};

// Two questions choose the text: was something added, and were there duplicates. Two added with
// duplicates a and b takes the fx4 pair with the joined titles; none added with the same
// duplicates takes fx3; none of either gives `nothingText`.
QString addLocalFilesMessage(const AppLocalizations &texts, const AddLocalFilesResult &result, const QString &nothingText)
{
    const QString titles = result.duplicateTitles.join(texts.un7());
    if (result.addedCount > 0)
        return result.duplicateTitles.isEmpty()
                   ? countedText(texts, result.addedCount, &AppLocalizations::fx2one, &AppLocalizations::fx2)
                   : countedText(texts, result.addedCount, &AppLocalizations::fx4one, &AppLocalizations::fx4, titles);
    return result.duplicateTitles.isEmpty() ? nothingText : texts.fx3(titles);
}

LibraryRepository::LibraryRepository(Services services, QObject *parent)
    : QObject(parent), m_db(*services.db), m_support(std::move(services.supportFolder)),
      m_owner(std::move(services.owner)), m_push(std::move(services.push))
{
    // thumbnailsFolder() reads m_support, so that member has to be set by now.
    m_thumbnails = std::make_unique<ThumbnailQueue>(m_db, thumbnailsFolder(), std::move(services.grabbers),
                                                    std::move(services.settle));
    // The job gets the folder and the owner by value and a test that tells whether a video row
    // names a given path. The future is kept because runAdd waits for it before its first copy.
    m_swept = m_db.run([folder = mediaFolder(), owner = m_owner](SqlSession &s) {
        return sweepStagedCopies(folder, owner, [&s](const QString &path) {
            return !s.select(QStringLiteral("SELECT 1 FROM videos WHERE file_path = ? LIMIT 1"), {path}).isEmpty();
        });
    });
}

// std::exchange empties the list first, so nothing that an answer sets off can change what the
// loop walks. The coroutine holds its own pointer to the run, which therefore outlives this object
// for as long as the coroutine needs it.
LibraryRepository::~LibraryRepository()
{
    // Runs in flight answer now; each coroutine sees the stop when its awaited
    // job ends and returns without touching this object.
    for (const std::shared_ptr<AddRun> &run : std::exchange(m_runs, {})) {
        // The flag goes up before the answer, because answering can run continuations at once and
        // they must find the run stopped already.
        run->stopFlag->store(true);
        run->answer(DbError::closed());
    }
}

QString LibraryRepository::mediaFolder() const
{
    return QDir(m_support).filePath(QStringLiteral("media"));
}

QString LibraryRepository::shareInboxFolder() const
{
    return QDir(m_support).filePath(QStringLiteral("share_inbox"));
}

QString LibraryRepository::thumbnailsFolder() const
{
    return QDir(m_support).filePath(QStringLiteral("thumbnails"));
}

template<typename T, typename Body>
LibraryRepository::Job<T> LibraryRepository::job(Body body)
{
    // `pushes` lives inside the call: when the body throws, what it gathered so far is lost with
    // it, and no change that failed gets announced. The body runs later on a session, so it has to
    // own its captures.
    return m_db.run([body = std::move(body)](SqlSession &s) mutable {
        Pushes pushes;
        T value = body(s, pushes);
        return std::make_pair(value, pushes);
    });
}

template<typename T>
QFuture<DbResult<T>> LibraryRepository::sent(Job<T> job)
{
    // `this` as context brings the continuation to the repository's thread and cancels it when the
    // repository is destroyed first. The database work may then be done without its pushes being
    // sent.
    return job.then(this, [this](const DbResult<std::pair<T, Pushes>> &result) -> DbResult<T> {
        if (!result.ok())
            return result.error();
        // Handed over before the value is returned, so a caller's continuation runs after the
        // pushes have been started.
        send(result.value().second);
        return result.value().first;
    });
}

void LibraryRepository::send(const Pushes &pushes)
{
    // Pushes are not stored: with no supplier here, or a null service at the moment of the call
    // below, they are dropped.
    if (pushes.empty() || !m_push)
        return;
    for (const auto &push : pushes)
        if (LibraryPushService *service = m_push())
            push(*service);
}

namespace {

// Resumes from the event loop. An awaited future that has already finished
// does not suspend, so without this a quick run could answer (and run its
// callers' continuations) before addLocalFiles returned.
struct FromEventLoop
{
    // Saying false forces the suspension, and with it the queued call below, on each use.
    bool await_ready() const { return false; }
    void await_suspend(std::coroutine_handle<> h) const
    {
        // The application object is the receiver, not the repository: the coroutine is resumed
        // even when the repository has gone in the meantime, and can then find its stop flag set
        // and end.
        QMetaObject::invokeMethod(QCoreApplication::instance(), [h] { h.resume(); }, Qt::QueuedConnection);
    }
    void await_resume() const {}
};

// What the add run learns about one path before it looks in the database.
struct Inspected
{
    // Also false when the stop came before the job looked at the disk. runAdd tests stopped()
    // before it reads this, so a stopped run does not take the file for a missing one.
    bool isFile = false;
    // Computed for a file only; otherwise it keeps its default and is not to be read.
    QuickContentHash hash;
};

} // namespace

// Belongs to no add run, so stageCopy gets a null stop flag, and the repository's end does not
// interrupt it the way it does a copy of runAdd.
Result<StagedCopy, DbError> LibraryRepository::copyToAppFolder(const QString &source) const
{
    return stageCopy(source, mediaFolder(), m_owner, nullptr);
}

// For a file that already stands at `filePath`. Without a staged path fileJob neither publishes a
// copy nor removes the file when the rows fail. No duplicate lookup is made here either.
QFuture<DbResult<qint64>> LibraryRepository::addLocalVideoInPlaylist(std::optional<QString> contentHash,
                                                                    const QString &filePath, qint64 playlistId,
                                                                    const QString &title)
{
    return sent(fileJob(std::move(contentHash), filePath, playlistId, title, std::nullopt));
}

// Stores the video, its state row and its membership in one transaction, so that a failure in one
// leaves none of them. It returns the bare job with the pushes unsent: addLocalVideoInPlaylist
// wraps it in `sent`, runAdd awaits it and sends them itself.
LibraryRepository::Job<qint64> LibraryRepository::fileJob(std::optional<QString> contentHash, const QString &filePath,
                                                          qint64 playlistId, const QString &title,
                                                          std::optional<QString> stagedFrom)
{
    return job<qint64>([=](SqlSession &s, Pushes &pushes) {
        // The copy takes its name once its row is stored; rows rolled back take
        // the copy with them. A kill between the two is the start sweep's part.
        const auto filed = [&](SqlSession &t) {
            // The kind matters on deletion: deleteVideoRows gives back a path to remove for
            // "local" videos only.
            VideosCompanion row = VideosCompanion::insert(title, QStringLiteral("local"));
            row.filePath = filePath;
            // Left unset when the file could not be hashed. Such a row offers the lookup in runAdd
            // nothing to match, so the same file added again becomes a second video.
            if (contentHash)
                row.contentHash = *contentHash;
            // Comes first because the state and membership rows need the new id.
            const qint64 id = t.insert(VideosTable(), row);
            VideoStatesCompanion state;
            state.videoId = id;
            t.insert(VideoStatesTable(), state);
            const qint64 order = nextOrder(t, playlistId);
            PlaylistVideosCompanion member = PlaylistVideosCompanion::insert(playlistId, id);
            member.sortOrder = order;
            // Gathered before the commit, yet not sent early: if the transaction throws, job()
            // never returns its list.
            if (t.insert(PlaylistVideosTable(), member, InsertMode::OrIgnore) != 0)
                pushes.push_back([=](LibraryPushService &p) { p.pushPlaylistVideoUpsert(playlistId, id, order); });
            return id;
        };
        if (!stagedFrom)
            return s.transaction(filed);
        qint64 id = 0;
        try {
            id = s.transaction(filed);
        } catch (...) {
            // Rethrown after the removal, so the job still ends as a failure. runAdd removes the
            // same path once more, which does nothing if the file is gone.
            QFile::remove(*stagedFrom);
            throw;
        }
        // Part of the job on purpose: when the future finishes, publishing has already been tried,
        // and runAdd asks for a thumbnail of `filePath` only after that.
        publishCopy({*stagedFrom, filePath});
        return id;
    });
}

QFuture<DbResult<std::monostate>> LibraryRepository::appendToPlaylist(qint64 playlistId, qint64 videoId)
{
    return sent(appendJob(playlistId, videoId));
}

// Kept apart from appendToPlaylist because runAdd awaits the bare job. The future from `sent` is
// tied to the repository, which may go while the run waits.
LibraryRepository::Job<std::monostate> LibraryRepository::appendJob(qint64 playlistId, qint64 videoId)
{
    return job<std::monostate>([=](SqlSession &s, Pushes &pushes) {
        append(s, playlistId, videoId, pushes);
        return std::monostate{};
    });
}

void LibraryRepository::enqueueThumbnail(const QString &filePath, qint64 videoId)
{
    m_thumbnails->enqueue(filePath, videoId);
}

QFuture<DbResult<AddLocalFilesResult>> LibraryRepository::addLocalFiles(qint64 playlistId, const QStringList &paths)
{
    // A failure replaces the counts: with three files added and the fourth failing, the caller
    // gets the error alone, though the three stay in the library. The continuation uses nothing of
    // the repository and needs no context, so the answer given by the destructor gets through as
    // well.
    return addLocalFilesWithOutcome(playlistId, paths).then([](const AddRunOutcome &outcome) {
        return outcome.failure ? DbResult<AddLocalFilesResult>(*outcome.failure) : outcome.result;
    });
}

QFuture<AddRunOutcome> LibraryRepository::addLocalFilesWithOutcome(qint64 playlistId, const QStringList &paths)
{
    auto run = std::make_shared<AddRun>();
    run->promise.start();
    QFuture<AddRunOutcome> answer = run->promise.future();
    // Listed before the coroutine starts, so that a repository destroyed before the first step
    // still answers this run.
    m_runs.push_back(run);
    runAdd(run, playlistId, paths);
    return answer;
}

// Between its steps the run is suspended, never blocking a thread; after each
// await it first looks whether the repository is still there. Its pool jobs
// get plain values and the stop flag, nothing of the repository.
Task LibraryRepository::runAdd(std::shared_ptr<AddRun> run, qint64 playlistId, QStringList paths)
{
    co_await FromEventLoop{};
    if (run->stopped())
        co_return;
    // The pool jobs capture this pointer instead of the run, and so do not keep its promise alive.
    const StopFlag stop = run->stopFlag;
    // These references point into the run, which the coroutine's own parameter keeps alive, so
    // they stay valid across the awaits even when the repository is gone.
    AddLocalFilesResult &result = run->progress.result;
    QStringList &handled = run->progress.handledPaths;
    bool swept = false;
    // Example: a new file, a second copy of it, a missing path, then a file whose copy fails. The
    // run answers with addedCount 1, one duplicate title, three handled paths and the failure;
    // later paths are not looked at.
    for (const QString &path : paths) {
        // Each job is started before its await: GCC 12 destroys a closure or a
        // braced list that stands in the awaited expression twice.
        const QFuture<Inspected> inspecting = QtConcurrent::run(QThreadPool::globalInstance(), [path, stop] {
            Inspected out;
            out.isFile = !stop->load() && QFileInfo(path).isFile();
            if (out.isFile)
                out.hash = quickContentHash(path);
            return out;
        });
        const Inspected seen = co_await inspecting;
        if (run->stopped())
            co_return;
        // A missing path or a folder does not end the run. It counts as handled, but neither as
        // added nor as a duplicate.
        if (!seen.isFile) {
            handled << path;
            continue;
        }
        // A file that cannot be hashed is not refused: it skips the duplicate lookup and is stored
        // without a hash.
        if (!seen.hash.ok())
            palvoLog(kLibraryRepositoryLogTag, QStringLiteral("no content hash, added as new: ") + seen.hash.error());
        // One path is finished before the next is hashed. Of two identical files in the same
        // selection, the first already has its row when the second looks, so the second is met as
        // a duplicate.
        if (seen.hash.ok()) {
            const QVariantList arguments{seen.hash.value()};
            const auto found = co_await m_db.customSelect(
                QStringLiteral("SELECT id, title FROM videos WHERE content_hash = ? LIMIT 1"), arguments);
            if (run->stopped())
                co_return;
            if (!found.ok()) {
                finish(run, found.error());
                co_return;
            }
            if (!found.value().isEmpty()) {
                const QVariantMap row = found.value().first();
                // The known video still joins this playlist, and append changes nothing if it is
                // in there already. The title is reported in both cases.
                const auto appended = co_await appendJob(playlistId, row.value(QStringLiteral("id")).toLongLong());
                if (run->stopped())
                    co_return;
                if (!appended.ok()) {
                    finish(run, appended.error());
                    co_return;
                }
                send(appended.value().second);
                result.duplicateTitles.append(row.value(QStringLiteral("title")).toString());
                handled << path;
                continue;
            }
        }
        if (!swept) { // copies wait for the sweep of the last start's leftovers
            // Waited for at most once a run, and not at all when the paths are duplicates or gone.
            // The sweep's result is not looked at, so a failed sweep does not stop the adding.
            swept = true;
            const QFuture<DbResult<int>> sweeping = m_swept;
            co_await sweeping;
            if (run->stopped())
                co_return;
        }
        // Read into a local while the repository is known to exist; the pool job may still run
        // after it has gone.
        const QString folder = mediaFolder();
        // stageCopy sees the flag through a raw pointer, which stays valid because the closure
        // holds `stop`.
        const QFuture<Result<StagedCopy, DbError>> copying = QtConcurrent::run(
            QThreadPool::globalInstance(), [path, folder, stop, owner = m_owner] { return stageCopy(path, folder, owner, stop.get()); });
        const Result<StagedCopy, DbError> copy = co_await copying;
        if (run->stopped()) {
            if (copy.ok())
                QFile::remove(copy.value().staged); // never filed: keep no orphan file
            co_return;
        }
        if (!copy.ok()) {
            finish(run, copy.error());
            co_return;
        }
        // Cuts the last suffix only: "trip.day1.mp4" gives the title "trip.day1".
        const QString title = QFileInfo(path).completeBaseName();
        const std::optional<QString> identity = seen.hash.ok() ? std::optional<QString>(seen.hash.value()) : std::nullopt;
        // The row is given the final path while the bytes still lie under the staged name; fileJob
        // brings the two together.
        const QString filePath = copy.value().finalPath;
        const auto filed = co_await fileJob(identity, filePath, playlistId, title, copy.value().staged);
        // Stands before the stop test, because the file must go even when the repository has gone,
        // and removing it needs nothing of the repository.
        if (!filed.ok())
            QFile::remove(copy.value().staged); // a job that never ran leaves it too
        if (run->stopped())
            co_return;
        if (!filed.ok()) {
            finish(run, filed.error());
            co_return;
        }
        send(filed.value().second);
        // The picture is taken from the copy in the media folder, not from the source path.
        if (!isAudioPath(filePath))
            enqueueThumbnail(filePath, filed.value().first);
        // Counted once the job has succeeded, so a failure on a later path reports just the files
        // whose rows are stored.
        ++result.addedCount;
        handled << path;
    }
    finish(run);
}

// Uses m_runs, so the coroutine may call it only after finding the run not stopped. `run` refers
// to the coroutine's own pointer, not to the list's element, and survives the erase.
void LibraryRepository::finish(const std::shared_ptr<AddRun> &run, std::optional<DbError> failure)
{
    // Off the list before the answer: answering can run a caller's continuation, and nothing of
    // this object is touched after it.
    std::erase(m_runs, run);
    run->answer(std::move(failure));
}

void LibraryRepository::addVideosFromPicker(FileSelector &picker, qint64 playlistId,
                                            std::function<void(const DbResult<AddLocalFilesResult> &)> done)
{
    FileSelector::OpenOptions options;
    options.extensions = kMediaPickerExtensions();
    options.multiple = true;
    // The picker answers later, when the repository may have gone; the guarded pointer shows that.
    QPointer<LibraryRepository> self(this);
    picker.openFiles(options, [self, playlistId, done](QStringList paths) {
        paths.removeAll(QString());
        // A cancelled choice is no error: `done` gets an empty result, for which
        // addLocalFilesMessage gives its `nothingText`.
        if (!self || paths.isEmpty()) {
            done(AddLocalFilesResult{});
            return;
        }
        self->addLocalFiles(playlistId, paths).then(self.data(), done);
    });
}

QFuture<DbResult<qint64>> LibraryRepository::createPlaylist(qint64 color, const QString &name, qint64 profileId)
{
    return write<qint64>([=](SqlSession &s, Pushes &pushes) {
        const qint64 id = s.insert(PlaylistsTable(), PlaylistsCompanion::insert(profileId, name, color));
        // Read back so that the push carries the row as stored, with its id, rather than the
        // values passed in.
        if (const std::optional<Playlist> row = playlistRow(s, id))
            pushes.push_back([row = *row](LibraryPushService &p) { p.pushPlaylistUpsert(row); });
        return id;
    });
}

QFuture<DbResult<std::monostate>> LibraryRepository::renamePlaylist(qint64 playlistId, const QString &name)
{
    return write<std::monostate>([=](SqlSession &s, Pushes &pushes) {
        PlaylistsCompanion patch;
        patch.name = name;
        patch.updatedAt = QDateTime::currentDateTimeUtc();
        s.update(PlaylistsTable(), patch, PlaylistsTable().id.eq(playlistId));
        // An id without a row updates nothing and reads back nothing, so the call succeeds without
        // a push.
        if (const std::optional<Playlist> row = playlistRow(s, playlistId))
            pushes.push_back([row = *row](LibraryPushService &p) { p.pushPlaylistUpsert(row); });
        return std::monostate{};
    });
}

QFuture<DbResult<std::monostate>> LibraryRepository::renameVideo(qint64 videoId, const QString &title)
{
    const QString trimmed = title.trimmed();
    return write<std::monostate>([=](SqlSession &s, Pushes &pushes) {
        // A title of blanks only is ignored: the call succeeds, and the old title and its time
        // stay. "  Trip " is stored and pushed as "Trip".
        if (trimmed.isEmpty())
            return std::monostate{};
        VideosCompanion patch;
        patch.title = trimmed;
        patch.updatedAt = QDateTime::currentDateTimeUtc();
        s.update(VideosTable(), patch, VideosTable().id.eq(videoId));
        if (const std::optional<Video> row = videoRow(s, videoId))
            pushes.push_back([row = *row, trimmed](LibraryPushService &p) { p.pushVideoRename(row, trimmed); });
        return std::monostate{};
    });
}

namespace {

// The places of a list renumbered from 0 whose stored number differs, and the
// moved entry's own: only these are written and handed to the push.
template<typename T, typename Order>
QList<int> renumbered(const QList<T> &list, int moved, Order order)
{
    // Stored numbers 0, 1, 2, 3 with the first entry moved to place 2 now read 1, 2, 0, 3: places
    // 0, 1 and 2 are returned, and 3 is left alone. The moved entry is included even if its number
    // already fits, so the result is not empty after a move.
    QList<int> out;
    for (int i = 0; i < list.size(); ++i)
        if (i == moved || order(list[i]) != i)
            out.append(i);
    return out;
}

} // namespace

// `newIndex` counts gaps with the entry still in the list, so a move down loses one: of 4 entries,
// 0 to 3 lands at 2, 3 to 1 lands at 1, and 0 to 4 lands at 3. Other values are clamped into the
// list. An empty list returns at the first test, which keeps std::clamp from getting an upper
// bound below its lower one.
std::optional<int> LibraryRepository::reorderTarget(int n, int oldIndex, int newIndex)
{
    if (oldIndex < 0 || oldIndex >= n)
        return std::nullopt;
    return std::clamp(oldIndex < newIndex ? newIndex - 1 : newIndex, 0, n - 1);
}

QFuture<DbResult<std::monostate>> LibraryRepository::reorderPlaylists(qint64 profileId, int oldIndex, int newIndex)
{
    return write<std::monostate>([=](SqlSession &s, Pushes &pushes) {
        // Leaves out the uncategorized playlist, so the caller's indexes must count the ordinary
        // ones alone.
        QList<Playlist> list = orderedPlaylists(s, profileId, false);
        const std::optional<int> to = reorderTarget(int(list.size()), oldIndex, newIndex);
        if (!to)
            return std::monostate{};
        list.move(oldIndex, *to);
        const QList<int> written = renumbered(list, *to, [](const Playlist &p) { return p.sortOrder; });
        // One time for the whole move, so the renumbered rows share the same updated_at.
        const QDateTime now = QDateTime::currentDateTimeUtc();
        s.transaction([&](SqlSession &t) {
            for (const int i : written)
                t.execute(QStringLiteral("UPDATE playlists SET sort_order = ?, updated_at = ? WHERE id = ?"),
                          {i, now, list[i].id});
            t.markChanged(QStringLiteral("playlists"), WriteKind::Update);
        });
        // Read after the transaction, so that each push carries the new order and time.
        for (const int i : written)
            if (const std::optional<Playlist> row = playlistRow(s, list[i].id))
                pushes.push_back([row = *row](LibraryPushService &p) { p.pushPlaylistUpsert(row); });
        return std::monostate{};
    });
}

QFuture<DbResult<std::monostate>> LibraryRepository::reorderVideoInPlaylist(qint64 playlistId, int oldIndex,
                                                                            int newIndex)
{
    return write<std::monostate>([=](SqlSession &s, Pushes &pushes) {
        QList<MembershipOrder> list;
        // The indexes refer to this sequence; video_id decides between equal numbers, so that the
        // same index names the same video each time.
        for (const QVariantMap &row : s.select(
                 QStringLiteral("SELECT video_id, sort_order FROM playlist_videos WHERE playlist_id = ? "
                                "ORDER BY sort_order, video_id"),
                 {playlistId}))
            list.append({row.value(QStringLiteral("video_id")).toLongLong(),
                         row.value(QStringLiteral("sort_order")).toLongLong()});
        const std::optional<int> to = reorderTarget(int(list.size()), oldIndex, newIndex);
        if (!to)
            return std::monostate{};
        list.move(oldIndex, *to);
        QList<MembershipOrder> changed;
        // From here on sortOrder holds the new place, not the number read above. The rows and the
        // push are both written from this list.
        for (const int i : renumbered(list, *to, [](const MembershipOrder &m) { return m.sortOrder; }))
            changed.append({list[i].videoId, i});
        s.transaction([&](SqlSession &t) {
            for (const MembershipOrder &m : changed)
                t.execute(QStringLiteral("UPDATE playlist_videos SET sort_order = ? WHERE playlist_id = ? AND video_id = ?"),
                          {m.sortOrder, playlistId, m.videoId});
            t.markChanged(QStringLiteral("playlist_videos"), WriteKind::Update);
        });
        // One push takes the changed places together, unlike reorderPlaylists, which gathers one
        // for each playlist.
        pushes.push_back([playlistId, changed](LibraryPushService &p) { p.pushPlaylistVideoOrder(playlistId, changed); });
        return std::monostate{};
    });
}

QFuture<DbResult<std::monostate>> LibraryRepository::moveVideoToPlaylist(qint64 sourcePlaylistId,
                                                                         qint64 targetPlaylistId, qint64 videoId)
{
    return write<std::monostate>([=](SqlSession &s, Pushes &pushes) {
        // Needed for more than speed: with equal ids the append would be skipped and the delete
        // below would then take the video out of its own playlist.
        if (sourcePlaylistId == targetPlaylistId)
            return std::monostate{};
        // Both steps share a transaction, so a failure cannot leave the video taken from the
        // source without being in the target.
        s.transaction([&](SqlSession &t) {
            if (!hasMembership(t, targetPlaylistId, videoId))
                append(t, targetPlaylistId, videoId, pushes);
            t.execute(QStringLiteral("DELETE FROM playlist_videos WHERE playlist_id = ? AND video_id = ?"),
                      {sourcePlaylistId, videoId});
            t.markChanged(QStringLiteral("playlist_videos"), WriteKind::Delete);
        });
        // Gathered after the one from append, so the service is told of the new membership before
        // the old one ends.
        pushes.push_back([=](LibraryPushService &p) { p.pushPlaylistVideoDelete(sourcePlaylistId, videoId); });
        return std::monostate{};
    });
}

namespace {

// Memberships first: their delete triggers read the video's cloud id.
std::optional<QString> deleteVideoRows(SqlSession &s, qint64 videoId)
{
    // Read before the deletes, because the kind and the path are still needed once the row is
    // gone.
    const std::optional<Video> video = videoRow(s, videoId);
    if (!video)
        return std::nullopt;
    s.transaction([&](SqlSession &t) {
        t.execute(QStringLiteral("DELETE FROM playlist_videos WHERE video_id = ?"), {videoId});
        t.execute(QStringLiteral("DELETE FROM video_states WHERE video_id = ?"), {videoId});
        // Foreign keys are off: a note left behind would stay on the service
        // (and on this device) without its video; its trigger queues its deletion.
        t.execute(QStringLiteral("DELETE FROM video_notes WHERE video_id = ?"), {videoId});
        t.execute(QStringLiteral("DELETE FROM videos WHERE id = ?"), {videoId});
        for (const char *table : {"playlist_videos", "video_states", "video_notes", "videos"})
            t.markChanged(QString::fromLatin1(table), WriteKind::Delete);
    });
    // Three answers are possible: none when there was no such video, an empty string when there is
    // no local file to remove, otherwise the path. removeFile does nothing for the first two.
    if (video->kind == QLatin1String("local") && video->filePath && !video->filePath->isEmpty())
        return *video->filePath;
    return QString();
}

// Called once the rows are deleted. A file that cannot be removed is logged and the call still
// succeeds, since the library no longer refers to it.
void removeFile(const std::optional<QString> &path)
{
    if (path && !path->isEmpty() && QFileInfo::exists(*path) && !QFile::remove(*path))
        palvoLog(kLibraryRepositoryLogTag, QStringLiteral("could not delete the media file ") + *path);
}

} // namespace

QFuture<DbResult<std::monostate>> LibraryRepository::removeVideoFromPlaylist(qint64 playlistId, qint64 videoId)
{
    return write<std::monostate>([=](SqlSession &s, Pushes &pushes) {
        const std::optional<Playlist> playlist = playlistRow(s, playlistId);
        if (!playlist)
            return std::monostate{};
        // There is no list to fall back to from here, so removing means deleting: the video leaves
        // its other playlists too, and its local file goes.
        if (playlist->isUncategorized) {
            removeFile(deleteVideoRows(s, videoId));
            return std::monostate{};
        }
        s.execute(QStringLiteral("DELETE FROM playlist_videos WHERE playlist_id = ? AND video_id = ?"), {playlistId, videoId});
        s.markChanged(QStringLiteral("playlist_videos"), WriteKind::Delete);
        pushes.push_back([=](LibraryPushService &p) { p.pushPlaylistVideoDelete(playlistId, videoId); });
        // The video moves to the uncategorized list whether or not other playlists still hold it.
        // If it is there already, append leaves it in its place.
        if (const std::optional<qint64> unsorted = uncategorizedOf(s, playlist->profileId))
            append(s, *unsorted, videoId, pushes);
        return std::monostate{};
    });
}

QFuture<DbResult<std::monostate>> LibraryRepository::hardDeleteVideo(qint64 videoId)
{
    // The list of pushes goes unused: this deletion gathers none of its own.
    return write<std::monostate>([=](SqlSession &s, Pushes &) {
        removeFile(deleteVideoRows(s, videoId));
        return std::monostate{};
    });
}

QFuture<DbResult<std::monostate>> LibraryRepository::deletePlaylist(qint64 playlistId)
{
    return write<std::monostate>([=](SqlSession &s, Pushes &pushes) {
        const std::optional<Playlist> playlist = playlistRow(s, playlistId);
        if (!playlist || playlist->isUncategorized)
            return std::monostate{};
        // Looked up before a row is touched. Without a list to receive the videos nothing is
        // deleted, and the call still succeeds.
        const std::optional<qint64> unsorted = uncategorizedOf(s, playlist->profileId);
        if (!unsorted)
            return std::monostate{};
        // Has to be read first, because the delete below empties the membership.
        const QList<qint64> videos = ids(
            s.select(QStringLiteral("SELECT video_id FROM playlist_videos WHERE playlist_id = ?"), {playlistId}),
            QStringLiteral("video_id"));
        // Memberships before the playlist: their triggers read its cloud id.
        s.transaction([&](SqlSession &t) {
            t.execute(QStringLiteral("DELETE FROM playlist_videos WHERE playlist_id = ?"), {playlistId});
            t.execute(QStringLiteral("DELETE FROM playlists WHERE id = ?"), {playlistId});
            t.markChanged(QStringLiteral("playlist_videos"), WriteKind::Delete);
            t.markChanged(QStringLiteral("playlists"), WriteKind::Delete);
        });
        // Each append takes the next free number. If the highest there is 4 and the playlist held
        // 7 and 9, with 9 already uncategorized, then 7 gets 5 and 9 stays where it is.
        for (qint64 videoId : videos)
            if (!hasMembership(s, *unsorted, videoId))
                append(s, *unsorted, videoId, pushes);
        // Taken from the row read at the start, since the playlist is gone by now. Without a cloud
        // id there is nothing to name to the service, so no push is made.
        const QString cloudId = playlist->cloudPlaylistId.value_or(QString());
        if (!cloudId.isEmpty())
            pushes.push_back([cloudId](LibraryPushService &p) { p.pushPlaylistDelete(cloudId); });
        return std::monostate{};
    });
}

void LibraryRepository::clearShareInbox(const QStringList &keep, bool importRunning) const
{
    QDir inbox(shareInboxFolder());
    if (!inbox.exists())
        return;
    if (importRunning) {
        palvoLog(kShareLogTag, QStringLiteral("取り込み中なので控えは残す"));
        return;
    }
    // Made absolute because they are compared as text with the absolute paths of the inbox
    // entries.
    QStringList kept;
    for (const QString &path : keep)
        kept << QFileInfo(path).absoluteFilePath();
    // A kept file may lie in the folder of the import run that made it.
    const auto holdsKept = [&kept](const QString &entry) {
        return std::any_of(kept.cbegin(), kept.cend(), [&entry](const QString &k) {
            // The slash keeps names with a common start apart: the entry "run1" holds "run1/a.mp4"
            // but not "run10/a.mp4".
            return k == entry || k.startsWith(entry + QLatin1Char('/'));
        });
    };
    bool failed = false;
    // Looks at the top level only. A folder with a kept file inside stays whole, together with
    // whatever else lies in it.
    for (const QFileInfo &entry : inbox.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
        if (holdsKept(entry.absoluteFilePath()))
            continue;
        // A link to a folder is removed as a link; going into it would delete files outside the
        // inbox.
        const bool removed = entry.isDir() && !entry.isSymLink() ? QDir(entry.absoluteFilePath()).removeRecursively()
                                                                 : QFile::remove(entry.absoluteFilePath());
        // A failed removal is remembered and does not stop the others from being tried.
        failed = failed || !removed;
    }
    // The folder itself goes only when nothing was to be kept and each entry could be removed.
    if (kept.isEmpty() && !failed)
        failed = !inbox.removeRecursively();
    if (failed)
        palvoLog(kShareLogTag, QStringLiteral("控えを消せなかった: cannot remove ") + inbox.path());
}

QFuture<DbResult<QList<Playlist>>> LibraryRepository::playlistsOf(std::optional<qint64> profileId)
{
    return m_db.run([profileId](SqlSession &s) { return orderedPlaylists(s, profileId, true); });
}

std::unique_ptr<LibraryRepository> makeLibraryRepository(Scope &scope)
{
    LibraryRepository::Services services;
    // The repository keeps a reference to this database, which therefore has to outlive it.
    services.db = &scope.get(appDatabaseProvider);
    services.supportFolder = Platform::folders().applicationSupport();
    // Read once, here: a repository keeps this owner for its whole life, and a later change of
    // account does not reach it.
    services.owner = PalvoAccountDb::currentUid.value_or(QString());
    LibraryPushSlot *slot = &scope.get(libraryPushSlotProvider);
    // Holds the slot, not the service, so a service set or cleared later takes effect at the next
    // push. The slot has to outlive the repository.
    services.push = [slot] { return slot->service; };
    services.grabbers = makeMpvFrameGrabber;
    return std::make_unique<LibraryRepository>(std::move(services));
}
