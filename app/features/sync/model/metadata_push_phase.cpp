/*
 * Tells the service of videos that have no cloud id yet and stores the new ids once it accepts
 * them. pending() repeats batch() until one fails or comes up short. Each batch is read on the
 * database worker, pushed through the engine, has its ids stored in a transaction, and is then
 * read again by sendEditsMadeMeanwhile() to catch late edits. That order must hold: ids stored
 * before the push was accepted would hide unsent videos from the next select. After each wait the
 * QPointer is checked, so that the work ends when the engine is gone.
 */
#include "metadata_push_phase.h"

#include "change_message.h"
#include "cloud_ids.h"
#include "sync_engine.h"
#include "sync_rows.h"

#include "core/db/app_database.h"
#include "core/log.h"
#include "features/auth/model/auth_repository.h"

#include <QPointer>
#include <QSet>

namespace {

constexpr char kMetadataPushLogTag[] = "SyncPush";

// Everything a metadata batch can tell the service of its videos, under the
// cloud ids they are given: details, memberships, favourites (off ones too),
// states (default ones too) and notes, whose missing cloud ids are stored.
// The batch sends only what `saysNothingNew` keeps; the rest is there so that
// two reads compare.
QJsonArray metadataMessages(SqlSession &s, const QList<Video> &videos, const QHash<qint64, QString> &cloudIds,
                            const QString &now)
{
    QJsonArray changes;
    // The second read comes here with an empty list when no video is still under the batch's ids;
    // then no statement runs.
    if (videos.isEmpty())
        return changes;
    // Every video needs an entry in `cloudIds`: a missing one would give its messages an empty id.
    QStringList ids;
    for (const Video &v : videos) {
        ids.append(QString::number(v.id));
        changes.append(ChangeMessage::make(QStringLiteral("video.meta_upsert"), cloudIds.value(v.id),
                                           ChangeMessage::videoMeta(v), now));
    }
    // Row ids are plain digits, so they are written into the statement instead of bound: videos 4
    // and 9 give " IN (4,9)".
    const QString among = QStringLiteral(" IN (") + ids.join(QLatin1Char(',')) + QLatin1Char(')');
    // A playlist without a cloud id cannot be named to the service, so its memberships are left
    // out.
    for (const QVariantMap &m : s.select(QStringLiteral(
             "SELECT pv.video_id AS vid, pl.cloud_playlist_id AS pcid, pv.sort_order AS so FROM playlist_videos pv "
             "JOIN playlists pl ON pl.id = pv.playlist_id WHERE pl.cloud_playlist_id IS NOT NULL AND pv.video_id")
             + among))
        changes.append(ChangeMessage::membershipUpsert(m.value(QStringLiteral("pcid")).toString(),
                                                       cloudIds.value(m.value(QStringLiteral("vid")).toLongLong()),
                                                       m.value(QStringLiteral("so")).toLongLong(), now));
    // The favourite goes out with the time it was set, and with `now` only when none is stored.
    for (const Video &v : videos)
        changes.append(ChangeMessage::favorite(cloudIds.value(v.id), v.isFavorite, v.favoriteUpdatedAt.value_or(now)));
    for (const QVariantMap &st : s.select(SyncRows::stateSelect() + QStringLiteral("WHERE video_id") + among))
        changes.append(
            SyncRows::stateChange(st, cloudIds.value(st.value(QStringLiteral("video_id")).toLongLong()), now));
    for (const QVariantMap &n : s.select(QStringLiteral(
             "SELECT id, video_id, position_ms, body, updated_at_iso FROM video_notes WHERE video_id") + among
             + QStringLiteral(" ORDER BY id"))) {
        // Unlike the video ids, a note's id is stored already during this read. The second read
        // therefore finds the same id, and the note's two messages can be matched.
        const QString cloud = CloudIds::ensureNote(s, n.value(QStringLiteral("id")).toLongLong(), std::nullopt);
        const QString stamp = n.value(QStringLiteral("updated_at_iso")).toString();
        // A note that got no cloud id is left out; the rest of the batch still goes.
        if (!cloud.isEmpty())
            changes.append(ChangeMessage::noteUpsert(
                cloud, cloudIds.value(n.value(QStringLiteral("video_id")).toLongLong()),
                n.value(QStringLiteral("position_ms")).toLongLong(), n.value(QStringLiteral("body")).toString(),
                storedStampOr(stamp, now)));
    }
    return changes;
}

// A favourite that is off or a state at its defaults: what a new video on the
// service has already.
bool saysNothingNew(const QJsonObject &change)
{
    const QString type = change.value(QLatin1String("type")).toString();
    const QJsonObject payload = change.value(QLatin1String("payload")).toObject();
    if (type == QLatin1String("video.favorite"))
        return !payload.value(QLatin1String("isFavorite")).toBool();
    // Details, memberships and notes are never held back: every other type answers false here.
    return type == QLatin1String("video.state.update") && SyncRows::isDefaultState(payload);
}

// Matches a message of the first read with its counterpart in the second. The type is part of the
// key because one video's cloud id serves for messages of several types.
QString messageKey(const QJsonObject &change)
{
    return change.value(QLatin1String("type")).toString() + QLatin1Char('\n') + change.value(QLatin1String("id")).toString();
}

} // namespace

MetadataPushPhase::MetadataPushPhase(AppDatabase &db, SyncEngine &engine, AuthRepository &auth)
    : m_db(db), m_engine(engine), m_auth(auth)
{
}

QFuture<void> MetadataPushPhase::run() { return pending().future; }

// Storing a batch's ids takes its videos out of the next select, so each round meets new ones.
// With 60 videos waiting, batches of 25, 25 and 10 go out and the short one ends the loop; with
// 50, a third batch finds nothing and ends it.
Task MetadataPushPhase::pending()
{
    if (!m_auth.session())
        co_return;
    QPointer<SyncEngine> engine(&m_engine);
    for (;;) {
        bool full = false;
        auto batchSent = batch(&full);
        const bool sent = co_await batchSent;
        if (!engine || !sent || !full)
            co_return;
    }
}

// `full` is set as soon as the batch is read, so it may be true although the batch then fails; the
// caller has to look at both.
Async<bool> MetadataPushPhase::batch(bool *full)
{
    QPointer<SyncEngine> engine(&m_engine);
    struct Batch
    {
        QList<Video> videos;
        QHash<qint64, QString> cloudIds;
        QJsonArray told; // every message of the batch, for the look after its ids are stored
        std::optional<QString> membershipError;
    };
    auto batchRead = m_db.run([](SqlSession &s) {
        Batch batch;
        // The limit in this text must stay equal to kBatch. If it were lower, no batch would ever
        // count as full and pending() would stop after the first.
        for (const QVariantMap &row : s.select(SyncRows::videoSelect() + QStringLiteral(
                 "WHERE kind IN ('local', 'youtube_embed') AND cloud_video_id IS NULL ORDER BY id LIMIT 25")))
            batch.videos.append(SyncRows::video(row));
        if (batch.videos.isEmpty())
            return batch;
        // These ids live only in memory until the service has accepted the batch.
        for (const Video &v : batch.videos)
            batch.cloudIds.insert(v.id, newCloudId());
        // Caught here, a failure in any of the message queries still lets the batch reach the UI
        // thread, where it is logged apart from a failed video select.
        try {
            batch.told = metadataMessages(s, batch.videos, batch.cloudIds, syncStampNow());
        } catch (const SqlFailure &failure) {
            batch.membershipError = failure.error.message;
        }
        return batch;
    });
    const DbResult<Batch> read = co_await batchRead;
    if (!engine)
        co_return false;
    if (!read.ok()) {
        palvoLog(kMetadataPushLogTag, QStringLiteral("pending metadata select failed: ") + read.error().message);
        co_return false;
    }
    // A reference into `read`, which stays in the coroutine's frame, so it holds over all the
    // waits below.
    const Batch &batch = read.value();
    if (batch.videos.isEmpty())
        co_return false;
    *full = batch.videos.size() == kBatch;
    // Nothing is sent of a batch whose messages could not all be built. Once its ids were stored,
    // this phase would not select the videos again, and the missing messages would stay unsent.
    if (batch.membershipError) {
        palvoLog(kMetadataPushLogTag, QStringLiteral("membership build failed: ") + *batch.membershipError);
        co_return false;
    }
    // Only the request is thinned out. `told` stays whole, so that the second read can tell a
    // favourite that was off from one switched off meanwhile.
    QJsonArray changes;
    for (const QJsonValue &change : batch.told)
        if (!saysNothingNew(change.toObject()))
            changes.append(change);
    auto accepting = m_engine.pushChanges(changes);
    const bool accepted = co_await accepting;
    if (!engine || !accepted)
        co_return false; // nothing stored: the next attempt makes new ids
    // The job gets its own copies because it runs on the database worker. The NULL condition keeps
    // an id that another push stored in the meantime; the second read then passes over that video.
    auto idsStored = m_db.transaction([cloudIds = batch.cloudIds, videos = batch.videos](SqlSession &s) {
        for (auto it = cloudIds.cbegin(); it != cloudIds.cend(); ++it)
            s.execute(QStringLiteral("UPDATE videos SET cloud_video_id=? WHERE id=? AND cloud_video_id IS NULL"),
                      {it.value(), it.key()});
        // Only embeds become 'synced'. For a local video just the metadata went out, so its
        // sync_state is left as it is.
        for (const Video &v : videos)
            if (v.kind == QLatin1String("youtube_embed"))
                s.execute(QStringLiteral("UPDATE videos SET sync_state='synced' WHERE id=?"), {v.id});
    });
    const DbStatus stored = co_await idsStored;
    if (!engine)
        co_return false;
    if (!stored.ok()) {
        palvoLog(kMetadataPushLogTag, QStringLiteral("cloud id write failed: ") + stored.error().message);
        co_return false;
    }
    m_db.notifySyncTablesChanged();
    palvoLog(kMetadataPushLogTag, QStringLiteral("metadata pushed (%1)").arg(changes.size()));
    // Awaited, so that the next batch starts after it. Its outcome does not change the answer:
    // this batch's ids are stored either way.
    auto caughtUp = sendEditsMadeMeanwhile(batch.videos, batch.cloudIds, batch.told);
    co_await caughtUp;
    co_return true;
}

// An edit made while the batch was on its way found no cloud id, so it was not
// sent, and the batch carries what was read before it. Read again once the ids
// are stored: an edit from before that read is here; one from after finds the id.
Task MetadataPushPhase::sendEditsMadeMeanwhile(QList<Video> videos, QHash<qint64, QString> cloudIds, QJsonArray told)
{
    QPointer<SyncEngine> engine(&m_engine);
    auto reread = m_db.run([videos, cloudIds, told](SqlSession &s) {
        QStringList ids;
        for (const Video &v : videos)
            ids.append(QString::number(v.id));
        QList<Video> ours; // still under the batch's id: another push may have stored its own
        QSet<QString> oursIds;
        for (const QVariantMap &row : s.select(SyncRows::videoSelect() + QStringLiteral("WHERE id IN (")
                                               + ids.join(QLatin1Char(',')) + QLatin1Char(')'))) {
            const Video v = SyncRows::video(row);
            if (v.cloudVideoId && *v.cloudVideoId == cloudIds.value(v.id)) {
                ours.append(v);
                oursIds.insert(*v.cloudVideoId);
            }
        }
        // Only payloads are kept for the comparison: each read passes its own `now`, and comparing
        // whole messages could take that difference for an edit.
        QHash<QString, QJsonValue> before;
        for (const QJsonValue &c : told)
            before.insert(messageKey(c.toObject()), c.toObject().value(QLatin1String("payload")));
        QJsonArray changed;
        // The keys of everything the database holds now; a membership told before but absent here
        // was removed in between.
        QSet<QString> current;
        for (const QJsonValue &c : metadataMessages(s, ours, cloudIds, syncStampNow())) {
            const QJsonObject change = c.toObject();
            current.insert(messageKey(change));
            const auto was = before.constFind(messageKey(change));
            // A message without a counterpart goes out unless it says nothing new; one with a
            // counterpart goes out when its payload differs. A favourite told as on and now off is
            // therefore sent, although saysNothingNew() would hold it back, while one off in both
            // reads is not.
            if (was == before.cend() ? !saysNothingNew(change) : *was != change.value(QLatin1String("payload")))
                changed.append(change);
        }
        // A membership removed meanwhile left a deletion without the video's
        // cloud id, which cannot be sent; the batch told the service of it.
        for (const QJsonValue &c : told) {
            // The check against `oursIds` matters: a video that is gone or has another id has no
            // messages in the second read, so all its memberships would look removed.
            const QJsonObject change = c.toObject();
            if (change.value(QLatin1String("type")).toString() != QLatin1String("playlist_video.upsert")
                || current.contains(messageKey(change))
                || !oursIds.contains(change.value(QLatin1String("payload")).toObject().value(QLatin1String("videoId")).toString()))
                continue;
            if (const std::optional<QJsonObject> gone =
                    ChangeMessage::deletionChange(QStringLiteral("membership"), change.value(QLatin1String("id")).toString()))
                changed.append(*gone);
        }
        return changed;
    });
    const DbResult<QJsonArray> changed = co_await reread;
    if (!engine)
        co_return;
    if (!changed.ok()) {
        palvoLog(kMetadataPushLogTag, QStringLiteral("metadata re-read failed: ") + changed.error().message);
        co_return;
    }
    // With no edit in between, both reads agree and no second request is made.
    if (changed.value().isEmpty())
        co_return;
    auto sending = m_engine.pushChanges(changed.value());
    const bool sent = co_await sending;
    if (engine)
        palvoLog(kMetadataPushLogTag, QStringLiteral("edits made during the metadata push %1 (%2)")
                                          .arg(sent ? QStringLiteral("sent") : QStringLiteral("not sent"))
                                          .arg(changed.value().size()));
}
