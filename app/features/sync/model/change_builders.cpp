/*
 * Turns a local edit into its outgoing message inside the caller's database session. Most builders
 * take one time and use it for both the edited row and the message, so the two agree. Rows are
 * named by cloud ids, looked up or created through CloudIds, while ChangeMessage shapes the JSON.
 * The builders that take a seed hold ask it before they create an id or stamp a row.
 */
#include "change_builders.h"

#include "change_message.h"
#include "cloud_ids.h"
#include "sync_rows.h"

namespace {

// Lets a builder tell a missing profile from a present one before it asks the hold or creates any
// id.
bool profileRowExists(SqlSession &s, qint64 profileId)
{
    return SyncRows::first(s, QStringLiteral("SELECT id FROM profiles WHERE id=? LIMIT 1"), {profileId}).has_value();
}

} // namespace

namespace VideoChanges {

// The caller supplies the cloud id, so no lookup is made and a message is built in every case. The
// favourite has its own time column, so a rename does not change the time of the last favourite
// edit.
BuiltChange favorite(SqlSession &s, qint64 videoId, const QString &cloudId, bool isFavorite)
{
    const QString now = syncStampNow();
    s.execute(QStringLiteral("UPDATE videos SET favorite_updated_at=? WHERE id=?"), {now, videoId});
    return ChangeMessage::favorite(cloudId, isFavorite, now);
}

BuiltChange rename(SqlSession &s, qint64 videoId, const QString &cloudId, const QString &title)
{
    const QString now = syncStampNow();
    s.execute(QStringLiteral("UPDATE videos SET title_updated_at=? WHERE id=?"), {now, videoId});
    return ChangeMessage::make(QStringLiteral("video.rename"), cloudId, QJsonObject{{QStringLiteral("title"), title}},
                               now);
}

// Keys of unset fields are left out, not sent as null, so the message speaks only of what the edit
// touched. The tests ask whether a field is set, not what it holds: mirrored set to false still
// goes out as false.
QJsonObject statePayload(const PlayerPushService::VideoStateFields &fields)
{
    QJsonObject payload;
    if (fields.mirrored)
        payload.insert(QStringLiteral("mirrored"), *fields.mirrored);
    // Only the low two bits are kept, so the value sent is 0 to 3: 4 becomes 0 and 5 becomes 1.
    if (fields.rotation)
        payload.insert(QStringLiteral("rotation"), *fields.rotation & 3);
    if (fields.metronomeEnabled)
        payload.insert(QStringLiteral("metronomeEnabled"), *fields.metronomeEnabled);
    if (fields.metronomeBpm)
        payload.insert(QStringLiteral("metronomeBpm"), *fields.metronomeBpm);
    if (fields.metronomeOffsetMs)
        payload.insert(QStringLiteral("metronomeOffsetMs"), *fields.metronomeOffsetMs);
    return payload;
}

// Unlike statePayload, both keys are present each time and an unset end becomes null, so a cleared
// range can be told from an untouched one. A start of 1500 without an end gives abStartMs 1500 and
// abEndMs null.
QJsonObject abRangePayload(std::optional<qint64> abStartMs, std::optional<qint64> abEndMs)
{
    const auto value = [](const std::optional<qint64> &v) { return v ? QJsonValue(double(*v)) : QJsonValue(); };
    return QJsonObject{{QStringLiteral("abStartMs"), value(abStartMs)}, {QStringLiteral("abEndMs"), value(abEndMs)}};
}

BuiltChange state(SqlSession &s, qint64 videoId, const QJsonObject &payload)
{
    const QString cloud = CloudIds::ofVideo(s, videoId);
    // Leaving before the update keeps the row's old time when nothing is sent.
    if (cloud.isEmpty())
        return std::nullopt;
    const QString now = syncStampNow();
    s.execute(QStringLiteral("UPDATE video_states SET updated_at_iso=? WHERE video_id=?"), {now, videoId});
    return ChangeMessage::make(QStringLiteral("video.state.update"), cloud, payload, now);
}

} // namespace VideoChanges

namespace ProfileChanges {

// The hold is asked first because ensureProfile writes: a held profile gets neither an id nor a
// new stamp here.
BuiltChange upsert(SqlSession &s, const SeedHold &hold, const Profile &profile)
{
    if (hold.holdsBack(s, profile.id))
        return std::nullopt;
    const QString now = syncStampNow();
    const QString cloud = CloudIds::ensureProfile(s, profile.id, now);
    if (cloud.isEmpty())
        return std::nullopt;
    s.execute(QStringLiteral("UPDATE profiles SET updated_at_iso=? WHERE id=?"), {now, profile.id});
    return ChangeMessage::make(QStringLiteral("profile.upsert"), cloud, ChangeMessage::profileUpsert(profile), now);
}

} // namespace ProfileChanges

namespace PlaylistChanges {

BuiltChange upsert(SqlSession &s, const SeedHold &hold, const Playlist &playlist)
{
    // The playlist's message names its profile, so a missing or held profile stops it before any
    // write.
    if (!profileRowExists(s, playlist.profileId) || hold.holdsBack(s, playlist.profileId))
        return std::nullopt;
    // One time serves any new ids, the playlist's row and the message.
    const QString now = syncStampNow();
    const QString cloud = CloudIds::ensurePlaylist(s, playlist.id, now);
    const QString profileCloud = CloudIds::ensureProfile(s, playlist.profileId, now);
    if (cloud.isEmpty() || profileCloud.isEmpty())
        return std::nullopt;
    s.execute(QStringLiteral("UPDATE playlists SET updated_at_iso=? WHERE id=?"), {now, playlist.id});
    return ChangeMessage::make(QStringLiteral("playlist.upsert"), cloud,
                               ChangeMessage::playlistUpsert(playlist, profileCloud), now);
}

// The caller knows only the playlist, so its row is read to find the profile the hold is asked
// about. The video's id is only looked up, never created here.
BuiltChange videoAdded(SqlSession &s, const SeedHold &hold, qint64 playlistId, qint64 videoId, qint64 sortOrder)
{
    bool videoExists = false;
    const QString video = CloudIds::ofVideo(s, videoId, &videoExists);
    const auto playlistRow =
        SyncRows::first(s, QStringLiteral("SELECT profile_id FROM playlists WHERE id=? LIMIT 1"), {playlistId});
    // The row is tested before it is read: the order of these conditions matters.
    if (!videoExists || !playlistRow || hold.holdsBack(s, playlistRow->value(QStringLiteral("profile_id")).toLongLong()))
        return std::nullopt;
    const QString now = syncStampNow();
    const QString playlist = CloudIds::ensurePlaylist(s, playlistId, now);
    // The video exists but has no cloud id yet. The playlist keeps the id it may just have
    // received, while the membership row stays unstamped.
    if (video.isEmpty())
        return std::nullopt;
    s.execute(QStringLiteral("UPDATE playlist_videos SET updated_at_iso=? WHERE playlist_id=? AND video_id=?"),
              {now, playlistId, videoId});
    return ChangeMessage::membershipUpsert(playlist, video, sortOrder, now);
}

// Both ids are only read, never created: without a cloud id on either side there is no key to
// delete under. The message carries no time, and the membership row is not needed to build it.
BuiltChange videoRemoved(SqlSession &s, qint64 playlistId, qint64 videoId)
{
    const QString video = CloudIds::ofVideo(s, videoId);
    const auto row =
        SyncRows::first(s, QStringLiteral("SELECT cloud_playlist_id FROM playlists WHERE id=? LIMIT 1"), {playlistId});
    const QString playlist = row ? row->value(QStringLiteral("cloud_playlist_id")).toString() : QString();
    if (video.isEmpty() || playlist.isEmpty())
        return std::nullopt;
    return ChangeMessage::make(QStringLiteral("playlist_video.delete"), ChangeMessage::membershipKey(playlist, video),
                               QJsonObject{{QStringLiteral("playlistId"), playlist}, {QStringLiteral("videoId"), video}});
}

} // namespace PlaylistChanges

namespace NoteChanges {

// The note gets its id even when its video has none yet; the message is then withheld, and a later
// call finds the same id.
BuiltChange upsert(SqlSession &s, const VideoNote &note)
{
    const QString now = syncStampNow();
    const QString cloud = CloudIds::ensureNote(s, note.id, now);
    const QString video = CloudIds::ofVideo(s, note.videoId);
    if (cloud.isEmpty() || video.isEmpty())
        return std::nullopt;
    s.execute(QStringLiteral("UPDATE video_notes SET updated_at_iso=? WHERE id=?"), {now, note.id});
    return ChangeMessage::noteUpsert(cloud, video, note.positionMs, note.body, now);
}

} // namespace NoteChanges

namespace PracticeDayChanges {

// The day is addressed by its profile's cloud id and local date. The current time is used only if
// the profile needs a new id; the message itself carries none.
BuiltChange upsert(SqlSession &s, const SeedHold &hold, qint64 profileId, const QDateTime &day, qint64 totalSeconds,
                   bool goalReached)
{
    if (!profileRowExists(s, profileId) || hold.holdsBack(s, profileId))
        return std::nullopt;
    const QString profile = CloudIds::ensureProfile(s, profileId, syncStampNow());
    return ChangeMessage::practiceDayUpsert(profile, ChangeMessage::practiceDate(day), totalSeconds, goalReached);
}

} // namespace PracticeDayChanges
