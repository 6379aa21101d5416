/*
 * Carries a local edit from the caller to the service in three steps: a job on the database builds
 * the change, the same job appends it to the outbox, and a continuation sends it through the
 * engine and clears the entry according to the status. The port methods start the matching future
 * and let it go, so their callers never wait or learn the result. Playlist and note deletions go
 * straight to the engine, since their message needs only the cloud id. The database and the outbox
 * journal are shared by the edits; the engine may vanish between steps, so each continuation
 * checks it first.
 */
#include "sync_push_service.h"

#include "change_builders.h"
#include "change_message.h"
#include "seed_hold.h"
#include "sync_engine.h"

#include "core/db/app_database.h"
#include "core/log.h"
#include "features/auth/model/auth_repository.h"

#include <QHash>
#include <QJsonArray>
#include <QPointer>

namespace {
constexpr char kSyncPushServiceLogTag[] = "SyncPush";
}

SyncPushService::SyncPushService(AppDatabase &db, SyncEngine &engine, AuthRepository &auth)
    : m_db(db), m_journal(db), m_engine(engine), m_auth(auth), m_initialPush(db, engine, auth),
      m_metadataPush(db, engine, auth), m_outboxPush(db, engine, auth)
{
}

bool SyncPushService::enabled() const { return m_auth.session().has_value(); }

// Shared path of the single edits. `build` runs later on the database worker, so it must own
// everything it captures; a reference to a caller's argument would be dangling by then. It returns
// an empty change when there is nothing to send, and then nothing is kept or sent.
template<typename Build>
QFuture<void> SyncPushService::sendBuilt(Build build)
{
    if (!enabled())
        return QtFuture::makeReadyFuture();
    // The continuations can run after the engine's scope has ended, so they hold a pointer that
    // turns null with it, not `this`.
    QPointer<SyncEngine> engine(&m_engine);
    // The database outlives the engine of its scope; the journal is a copy.
    const OutboxJournal journal = m_journal;
    return m_db
        .run([build = std::move(build)](SqlSession &s) -> std::optional<OutboxJournal::Entry> {
            BuiltChange change = build(s);
            if (!change)
                return std::nullopt;
            // Stamped before the append, so the kept copy and the sent one carry the same time and
            // a later resend still tells when the edit was made.
            if (!change->contains(QLatin1String("updatedAt")))
                change->insert(QStringLiteral("updatedAt"), syncStampNow());
            return OutboxJournal::Entry{OutboxJournal::append(s, *change), *change};
        })
        .then([engine, journal](const DbResult<std::optional<OutboxJournal::Entry>> &queued) -> QFuture<void> {
            if (!queued.ok())
                palvoLog(kSyncPushServiceLogTag, QStringLiteral("change build failed: ") + queued.error().message);
            // When the engine has gone in the meantime, the entry is already in the outbox and
            // stays there. A failed build or an empty one has left no entry to send.
            if (!engine || !queued.ok() || !queued.value())
                return QtFuture::makeReadyFuture();
            const qint64 id = queued.value()->id;
            return engine->sendChanges(QJsonArray{queued.value()->change})
                .then([engine, journal, id](int status) -> QFuture<void> {
                    // The engine is checked again because the request took time; if it has gone,
                    // the entry stays whatever the answer was. Otherwise the status alone decides
                    // between keeping and removing.
                    if (!engine || OutboxJournal::keepsAfter(status))
                        return QtFuture::makeReadyFuture();
                    return journal.remove(id).then([](const DbStatus &) {});
                })
                .unwrap();
        })
        .unwrap();
}

namespace {

// Every entry of the playlist in its place: the moved places as the move set
// them, the rest as stored. A device that has not pulled another's move holds
// other numbers for the places it left alone, and only the whole list, stamped
// together, makes the order it shows the latest on every device.
QList<MembershipOrder> wholeOrder(SqlSession &s, qint64 playlistId, const QList<MembershipOrder> &moved)
{
    // For example, stored places 7→0, 8→1, 9→2 with the move 8→0, 7→1 give (7,1), (8,0), (9,2).
    // The result lists the rows in their stored order, not the new one, and a moved video that is
    // no longer in the playlist is left out because only stored rows are walked.
    QHash<qint64, qint64> placeOf;
    for (const MembershipOrder &m : moved)
        placeOf.insert(m.videoId, m.sortOrder);
    QList<MembershipOrder> out;
    for (const QVariantMap &row : s.select(QStringLiteral("SELECT video_id, sort_order FROM playlist_videos "
                                                          "WHERE playlist_id = ? ORDER BY sort_order, video_id"),
                                           {playlistId})) {
        const qint64 video = row.value(QStringLiteral("video_id")).toLongLong();
        out.append({video, placeOf.value(video, row.value(QStringLiteral("sort_order")).toLongLong())});
    }
    return out;
}

} // namespace

// ---- the ports' single edits

void SyncPushService::pushPlaylistVideoUpsert(qint64 playlistId, qint64 videoId, qint64 sortOrder)
{
    sendPlaylistVideoUpsert(playlistId, videoId, sortOrder);
}
void SyncPushService::pushPlaylistVideoOrder(qint64 playlistId, const QList<MembershipOrder> &entries)
{
    sendPlaylistVideoOrder(playlistId, entries);
}
void SyncPushService::pushPlaylistVideoDelete(qint64 playlistId, qint64 videoId)
{
    sendPlaylistVideoDelete(playlistId, videoId);
}
void SyncPushService::pushPlaylistUpsert(const Playlist &playlist) { sendPlaylistUpsert(playlist); }
void SyncPushService::pushPlaylistDelete(const QString &cloudPlaylistId)
{
    // Sent without a database job, hence the session check here that the other edits get from
    // their send function.
    if (enabled())
        m_engine.pushChange(ChangeMessage::make(QStringLiteral("playlist.delete"), cloudPlaylistId, std::nullopt));
}
void SyncPushService::pushVideoRename(const Video &video, const QString &title) { sendVideoRename(video, title); }
void SyncPushService::pushVideoState(qint64 videoId, const VideoStateFields &fields) { sendVideoState(videoId, fields); }
void SyncPushService::pushAbRange(qint64 videoId, std::optional<qint64> abStartMs, std::optional<qint64> abEndMs)
{
    sendAbRange(videoId, abStartMs, abEndMs);
}
void SyncPushService::pushVideoFavorite(const Video &video, bool isFavorite) { sendVideoFavorite(video, isFavorite); }
void SyncPushService::pushProfileUpsert(const Profile &profile) { sendProfileUpsert(profile); }
void SyncPushService::pushNoteUpsert(const VideoNote &note) { sendNoteUpsert(note); }
void SyncPushService::pushNoteDelete(const QString &cloudNoteId) { sendNoteDelete(cloudNoteId); }
// The port and the future take the same values in a different order. The profile id and the
// seconds are both qint64, so swapping them would still compile.
void SyncPushService::pushPracticeDay(const QDateTime &date, bool goalReached, qint64 profileId, qint64 totalSeconds)
{
    sendPracticeDay(profileId, date, totalSeconds, goalReached);
}

// ---- the same as futures

QFuture<void> SyncPushService::sendVideoFavorite(const Video &video, bool isFavorite)
{
    // An absent cloud id and an empty one count the same: the message would have no video to name,
    // so no job is started.
    const QString cloud = video.cloudVideoId.value_or(QString());
    if (cloud.isEmpty())
        return QtFuture::makeReadyFuture();
    // Only the id and the cloud id are copied out of `video`, because the reference ends with this
    // call while the job is still waiting.
    return sendBuilt([id = video.id, cloud, isFavorite](SqlSession &s) {
        return VideoChanges::favorite(s, id, cloud, isFavorite);
    });
}

QFuture<void> SyncPushService::sendVideoRename(const Video &video, const QString &title)
{
    const QString cloud = video.cloudVideoId.value_or(QString());
    if (cloud.isEmpty())
        return QtFuture::makeReadyFuture();
    return sendBuilt([id = video.id, cloud, title](SqlSession &s) { return VideoChanges::rename(s, id, cloud, title); });
}

QFuture<void> SyncPushService::sendVideoState(qint64 videoId, const VideoStateFields &fields)
{
    // The payload is built before the job starts, so a call that sets no field costs no database
    // work.
    const QJsonObject payload = VideoChanges::statePayload(fields);
    if (payload.isEmpty())
        return QtFuture::makeReadyFuture();
    return sendBuilt([videoId, payload](SqlSession &s) { return VideoChanges::state(s, videoId, payload); });
}

QFuture<void> SyncPushService::sendAbRange(qint64 videoId, std::optional<qint64> abStartMs,
                                           std::optional<qint64> abEndMs)
{
    // No test for an empty payload here, unlike the general state edit: a call with neither end
    // set still goes to the builder.
    const QJsonObject payload = VideoChanges::abRangePayload(abStartMs, abEndMs);
    return sendBuilt([videoId, payload](SqlSession &s) { return VideoChanges::state(s, videoId, payload); });
}

QFuture<void> SyncPushService::sendProfileUpsert(const Profile &profile)
{
    // The hold is read from the auth repository here, on the calling thread, and travels into the
    // job as a value; the worker never touches the repository itself.
    return sendBuilt([profile, hold = SeedHold::of(m_auth)](SqlSession &s) {
        return ProfileChanges::upsert(s, hold, profile);
    });
}

QFuture<void> SyncPushService::sendPlaylistUpsert(const Playlist &playlist)
{
    return sendBuilt([playlist, hold = SeedHold::of(m_auth)](SqlSession &s) {
        return PlaylistChanges::upsert(s, hold, playlist);
    });
}

QFuture<void> SyncPushService::sendPlaylistVideoUpsert(qint64 playlistId, qint64 videoId, qint64 sortOrder)
{
    return sendBuilt([playlistId, videoId, sortOrder, hold = SeedHold::of(m_auth)](SqlSession &s) {
        return PlaylistChanges::videoAdded(s, hold, playlistId, videoId, sortOrder);
    });
}

// Does for a list what the single edits do for one change, with the slices sent one after another.
// An empty move ends at once, without writing the whole order again.
QFuture<void> SyncPushService::sendPlaylistVideoOrder(qint64 playlistId, const QList<MembershipOrder> &entries)
{
    if (!enabled() || entries.isEmpty())
        return QtFuture::makeReadyFuture();
    QPointer<SyncEngine> engine(&m_engine);
    const OutboxJournal journal = m_journal;
    // One job and one commit for the whole move: a message each, built and kept
    // apart, held readers off the database for seconds in a long playlist.
    return m_db
        .run([playlistId, entries, hold = SeedHold::of(m_auth)](SqlSession &s) {
            // The order is read and its messages are appended in the same transaction, so the
            // outbox gets the whole list or, on a failure, none of it.
            return s.transaction([&](SqlSession &t) {
                QList<OutboxJournal::Entry> kept;
                // Taken once outside the loop, so entries that bring no time of their own share
                // one stamp and no place looks newer than another.
                const QString stamp = syncStampNow();
                for (const MembershipOrder &m : wholeOrder(t, playlistId, entries)) {
                    BuiltChange change = PlaylistChanges::videoAdded(t, hold, playlistId, m.videoId, m.sortOrder);
                    // An entry without a change is skipped alone; the rest of the order still goes
                    // out.
                    if (!change)
                        continue;
                    if (!change->contains(QLatin1String("updatedAt")))
                        change->insert(QStringLiteral("updatedAt"), stamp);
                    kept.append({OutboxJournal::append(t, *change), *change});
                }
                return kept;
            });
        })
        .then([engine, journal](const DbResult<QList<OutboxJournal::Entry>> &queued) -> QFuture<void> {
            if (!queued.ok())
                palvoLog(kSyncPushServiceLogTag, QStringLiteral("change build failed: ") + queued.error().message);
            if (!engine || !queued.ok() || queued.value().isEmpty())
                return QtFuture::makeReadyFuture();
            return sendSlices(engine, journal, queued.value(), 0);
        })
        .unwrap();
}

// Each slice starts the next from its own continuation, so two slices of one move are never under
// way together. If the slice size were 50, 120 entries would go as 0 to 49, 50 to 99 and 100 to
// 119, and the call with `from` at 120 would end the chain. It is static and takes its arguments
// by value, so the chain does not depend on the push service staying alive.
QFuture<void> SyncPushService::sendSlices(QPointer<SyncEngine> engine, OutboxJournal journal,
                                          QList<OutboxJournal::Entry> entries, qsizetype from)
{
    if (!engine || from >= entries.size())
        return QtFuture::makeReadyFuture();
    const qsizetype to = std::min(entries.size(), from + OutboxPushPhase::kSlice);
    QJsonArray changes;
    for (qsizetype i = from; i < to; ++i)
        changes.append(entries[i].change);
    return engine->sendChanges(changes)
        .then([engine, journal, entries, from, to](int status) -> QFuture<void> {
            // A slice not taken stays, with the rest, for the tick's outbox phase:
            // one that may succeed later is sent again, and of a refused one only
            // the change the service refuses is dropped.
            if (!engine || status < 200 || status >= 300)
                return QtFuture::makeReadyFuture();
            // Clearing by the first and last id relies on the entries keeping the order in which
            // they were appended; sorting or filtering the list before this point would break
            // that.
            return journal.removeRange(entries[from].id, entries[to - 1].id)
                .then([engine, journal, entries, to](const DbStatus &) {
                    // The outcome of the removal is not looked at: the service has taken this
                    // slice, so the next one goes out either way.
                    return sendSlices(engine, journal, entries, to);
                })
                .unwrap();
        })
        .unwrap();
}

QFuture<void> SyncPushService::sendPlaylistVideoDelete(qint64 playlistId, qint64 videoId)
{
    return sendBuilt(
        [playlistId, videoId](SqlSession &s) { return PlaylistChanges::videoRemoved(s, playlistId, videoId); });
}

QFuture<void> SyncPushService::sendNoteUpsert(const VideoNote &note)
{
    return sendBuilt([note](SqlSession &s) { return NoteChanges::upsert(s, note); });
}

QFuture<void> SyncPushService::sendNoteDelete(const QString &cloudNoteId)
{
    // This path skips the shared builder and with it the session check, so it makes its own. The
    // continuation drops the engine's yes or no to fit the void future.
    if (!enabled())
        return QtFuture::makeReadyFuture();
    return m_engine.pushChange(ChangeMessage::make(QStringLiteral("note.delete"), cloudNoteId, std::nullopt))
        .then([](bool) {});
}

QFuture<void> SyncPushService::sendPracticeDay(qint64 profileId, const QDateTime &day, qint64 totalSeconds,
                                               bool goalReached)
{
    // The day and the totals are captured as they are now; a timer that runs on does not alter a
    // message already waiting for the worker.
    return sendBuilt([profileId, day, totalSeconds, goalReached, hold = SeedHold::of(m_auth)](SqlSession &s) {
        return PracticeDayChanges::upsert(s, hold, profileId, day, totalSeconds, goalReached);
    });
}
