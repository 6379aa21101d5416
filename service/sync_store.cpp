/*
 * Applies batches of edits to a user's records and renders those records back as one JSON
 * document. The changes route opens a write transaction, applyOne sends each change by its type to
 * an upsert, a merge or a remove, and a batch that changed something raises the user's version
 * once. Most conflicts are settled by comparing time stamps as text. A deletion leaves a
 * tombstone, so that an upsert with an earlier stamp cannot bring the record back. Paths of files
 * that lose their record are gathered in `gone` during the transaction and removed from disk after
 * the commit.
 */
#include "sync_store.h"

#include "accounts.h"
#include "blobs.h"

#include <cctype>
#include <map>

namespace palvo::service {

namespace {

// The JSON types a payload key may have. The OrNull kinds let a sender clear a value with null;
// for the plain kinds a null is a type error, which is not the same as leaving the key out.
enum class Kind { Text, TextOrNull, Number, NumberOrNull, Bool };
struct KeySpec {
    const char *key;
    Kind kind;
};

const std::vector<KeySpec> kProfileKeys{
    {"name", Kind::Text}, {"emoji", Kind::Text}, {"color", Kind::Number}, {"sortOrder", Kind::Number}};
const std::vector<KeySpec> kPlaylistKeys{{"profileId", Kind::Text}, {"name", Kind::Text},
                                         {"color", Kind::Number},   {"sortOrder", Kind::Number},
                                         {"isUncategorized", Kind::Bool}, {"loopChecked", Kind::Bool}};
const std::vector<KeySpec> kMembershipKeys{
    {"playlistId", Kind::Text}, {"videoId", Kind::Text}, {"sortOrder", Kind::Number}};
const std::vector<KeySpec> kNoteKeys{{"videoId", Kind::Text}, {"positionMs", Kind::Number}, {"body", Kind::Text}};
const std::vector<KeySpec> kSettingKeys{{"profileId", Kind::Text}, {"key", Kind::Text}, {"value", Kind::Text}};
// isFavorite is not listed because a metadata upsert does not carry it; upsertVideo checks and
// stores it in its own branch. Derived values such as status are not listed either, so one sent by
// a client is not copied.
const std::vector<KeySpec> kVideoKeys{{"title", Kind::Text},
                                      {"durationMs", Kind::NumberOrNull},
                                      {"contentHash", Kind::TextOrNull},
                                      {"kind", Kind::Text},
                                      {"youtubeId", Kind::Text}};
const std::vector<KeySpec> kStateKeys{{"mirrored", Kind::Bool},           {"rotation", Kind::Number},
                                      {"abStartMs", Kind::NumberOrNull},  {"abEndMs", Kind::NumberOrNull},
                                      {"metronomeEnabled", Kind::Bool},   {"metronomeBpm", Kind::Number},
                                      {"metronomeOffsetMs", Kind::Number}, {"defaultSpeed", Kind::NumberOrNull}};

bool fits(const Json &v, Kind kind)
{
    switch (kind) {
    case Kind::Text: return v.is_string();
    case Kind::TextOrNull: return v.is_string() || v.is_null();
    case Kind::Number: return v.is_number();
    case Kind::NumberOrNull: return v.is_number() || v.is_null();
    case Kind::Bool: return v.is_boolean();
    }
    return false;
}

// Every present key must have its type; a change that breaks this is skipped as malformed.
bool wellTyped(const Json &payload, const std::vector<KeySpec> &keys)
{
    // Keys that are not in the list are ignored here, and upserts copy just the listed ones, so an
    // unknown key neither fails a change nor reaches the record. For kProfileKeys, {"name": "A",
    // "x": 1} passes, while {"color": "red"} fails.
    for (const auto &k : keys) {
        auto it = payload.find(k.key);
        if (it != payload.end() && !fits(*it, k.kind))
            return false;
    }
    return true;
}

// A missing key and a value that is not text both give an empty string. Callers rely on this: an
// empty stamp sorts before every other text, so a record without one loses to any stamp that is
// present.
std::string str(const Json &obj, const char *key)
{
    auto it = obj.find(key);
    return it != obj.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Snapshot keys by record type.
const std::map<std::string, std::string> kSnapshotKeys{
    {"profile", "profiles"},     {"video", "videos"},           {"playlist", "playlists"},
    {"membership", "playlistVideos"}, {"state", "videoStates"}, {"note", "videoNotes"},
    {"setting", "profileSettings"}, {"practice_day", "practiceDays"}, {"recording", "recordings"}};
// The order of the arrays in the snapshot. Each name must equal a value in kSnapshotKeys: records
// of a type whose array is not named here would be collected but not written out.
const char *const kSnapshotOrder[] = {"profiles",    "videos",          "playlists",    "playlistVideos", "videoStates",
                                      "videoNotes", "profileSettings", "practiceDays", "recordings"};

} // namespace

// Reads one record inside the caller's transaction, so it sees what earlier changes of the same
// batch wrote. A null meta column becomes an empty object, which lets callers set keys in it
// directly.
std::optional<SyncStore::Record> SyncStore::get(Store::Tx &tx, const std::string &uid, const std::string &type,
                                                const std::string &id)
{
    auto q = tx.prepare("SELECT data, meta, updated_at FROM records WHERE user_uid = ? AND type = ? AND id = ?");
    q.bind(1, uid).bind(2, type).bind(3, id);
    if (!q.step())
        return std::nullopt;
    Record r;
    r.data = Json::parse(q.text(0));
    r.meta = q.isNull(1) ? Json::object() : Json::parse(q.text(1));
    r.updatedAt = q.text(2);
    return r;
}

void SyncStore::put(Store::Tx &tx, const std::string &uid, const std::string &type, const std::string &id,
                    const Record &r, const std::string &parent, const std::string &parent2)
{
    // The conflict clause updates the row in place, so it keeps its rowid, and with it the
    // record's position in the snapshot. All the other columns are overwritten, the parents
    // included, so a caller has to pass the parents at every write and not just the first.
    tx.prepare("INSERT INTO records(user_uid, type, id, updated_at, parent, parent2, data, meta) "
               "VALUES(?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT(user_uid, type, id) DO UPDATE SET "
               "updated_at = excluded.updated_at, parent = excluded.parent, parent2 = excluded.parent2, "
               "data = excluded.data, meta = excluded.meta")
        .bind(1, uid)
        .bind(2, type)
        .bind(3, id)
        .bind(4, r.updatedAt)
        .bind(5, parent)
        .bind(6, parent2)
        .bind(7, r.data.dump())
        .bind(8, r.meta.dump())
        .run();
}

std::optional<std::string> SyncStore::tombstone(Store::Tx &tx, const std::string &uid, const std::string &type,
                                                const std::string &id)
{
    auto q = tx.prepare("SELECT updated_at FROM tombstones WHERE user_uid = ? AND type = ? AND id = ?");
    q.bind(1, uid).bind(2, type).bind(3, id);
    if (!q.step())
        return std::nullopt;
    return q.text(0);
}

void SyncStore::putTombstone(Store::Tx &tx, const std::string &uid, const std::string &type, const std::string &id,
                             const std::string &stamp, const Json &data)
{
    // A second tombstone for the same id keeps the later of the two stamps and the data of the
    // first. With 10:00 stored, a deletion stamped 09:00 leaves 10:00 in force, so upserts up to
    // 10:00 still lose.
    tx.prepare("INSERT INTO tombstones(user_uid, type, id, updated_at, data) VALUES(?, ?, ?, ?, ?) "
               "ON CONFLICT(user_uid, type, id) DO UPDATE SET updated_at = MAX(updated_at, excluded.updated_at)")
        .bind(1, uid)
        .bind(2, type)
        .bind(3, id)
        .bind(4, stamp)
        .bind(5, data.is_null() ? std::optional<std::string>() : std::optional<std::string>(data.dump()))
        .run();
}

void SyncStore::bump(Store::Tx &tx, const std::string &uid)
{
    // last_modified grows by at least one even if the clock stands still or runs back: with 100
    // stored and a clock at 98 it becomes 101. The snapshot's Last-Modified header is made from
    // this value, so it must not repeat or fall.
    tx.prepare("UPDATE users SET version = version + 1, last_modified = MAX(?, last_modified + 1) WHERE uid = ?")
        .bind(1, m_clock.now())
        .bind(2, uid)
        .run();
}

// A complete file makes any video ready. Without one, a "youtube_embed" video is ready too, since
// it needs no file; any other kind is "uploading", and a record whose kind is missing or null is
// "meta_only".
std::string SyncStore::videoStatus(const Json &video, bool hasFile)
{
    if (hasFile)
        return "ready";
    auto kind = video.find("kind");
    if (kind == video.end() || !kind->is_string())
        return "meta_only";
    return kind->get<std::string>() == "youtube_embed" ? "ready" : "uploading";
}

// Recomputes the parts of a video record that follow from its video_files row: status, sizes and
// thumbnail key. It reads the stored record, so changes to the record must be put before this is
// called. The record keeps its stamp and the user's version is not raised; a caller that needs a
// new version has to bump it.
void SyncStore::refreshVideo(Store::Tx &tx, const std::string &uid, const std::string &videoId)
{
    auto rec = get(tx, uid, "video", videoId);
    if (!rec)
        return;
    auto q = tx.prepare("SELECT size_bytes, complete, thumb FROM video_files WHERE user_uid = ? AND video_id = ?");
    q.bind(1, uid).bind(2, videoId);
    // The columns may be read only when a row was found, so both tests below check hasRow first.
    // The thumbnail does not depend on the file being complete.
    const bool hasRow = q.step();
    const bool complete = hasRow && q.integer(1) != 0;
    rec->data["status"] = videoStatus(rec->data, complete);
    if (complete) {
        rec->data["destBytes"] = q.integer(0);
        rec->data["lightBytes"] = q.integer(0); // the light copy is the same file here
    }
    if (hasRow && q.integer(2) != 0)
        rec->data["thumbKey"] = "t_" + videoId;
    else
        rec->data.erase("thumbKey");
    put(tx, uid, "video", videoId, *rec);
}

// Finds the user's earliest stored video with this content hash that has no complete file yet. A
// row in video_files with complete = 0 does not rule the video out. An empty hash finds nothing,
// as it would otherwise match any record that holds an empty contentHash.
std::optional<std::string> SyncStore::videoWithoutFile(Store::Tx &tx, const std::string &uid,
                                                       const std::string &contentHash)
{
    if (contentHash.empty())
        return std::nullopt;
    auto q = tx.prepare("SELECT r.id FROM records r WHERE r.user_uid = ? AND r.type = 'video' "
                        "AND json_extract(r.data, '$.contentHash') = ? AND NOT EXISTS (SELECT 1 FROM video_files f "
                        "WHERE f.user_uid = r.user_uid AND f.video_id = r.id AND f.complete = 1) ORDER BY r.rowid LIMIT 1");
    q.bind(1, uid).bind(2, contentHash);
    if (!q.step())
        return std::nullopt;
    return q.text(0);
}

// Changes apply in array order and each sees the ones before it, so a new video must come before
// its notes and memberships in the same batch. A change that is refused does not stop the rest.
// The version rises once per batch: three changes of which two apply take version 7 to 8, and a
// batch in which none applies leaves it at 7.
bool SyncStore::applyChanges(Store::Tx &tx, const Caller &caller, const Json &changes,
                             std::vector<std::string> &gone)
{
    bool changed = false;
    for (const auto &change : changes)
        if (change.is_object() && applyOne(tx, caller, change, gone))
            changed = true;
    if (changed)
        bump(tx, caller.userUid);
    return changed;
}

bool SyncStore::applyOne(Store::Tx &tx, const Caller &caller, const Json &ch, std::vector<std::string> &gone)
{
    const std::string type = str(ch, "type");
    const std::string id = str(ch, "id");
    // The limit counts bytes, not characters, and holds for the id as sent, before any composite
    // key is built from it.
    if (type.empty() || id.empty() || id.size() > 200)
        return false;
    // A change without a stamp counts as made now by the server's clock. The changes route has
    // already refused stamps that are present but unreadable.
    std::string stamp = str(ch, "updatedAt");
    if (stamp.empty())
        stamp = isoTime(m_clock.nowMs());
    static const Json kEmpty = Json::object();
    auto p = ch.find("payload");
    const Json &payload = p != ch.end() && p->is_object() ? *p : kEmpty;
    const std::string &uid = caller.userUid;

    if (type == "video.meta_upsert" || type == "video.favorite" || type == "video.rename")
        return upsertVideo(tx, caller, type, id, stamp, payload);
    if (type == "video.state.update")
        return mergeState(tx, caller, id, stamp, payload);
    if (type == "practice_day.upsert")
        return mergePracticeDay(tx, caller, id, stamp, payload);
    if (type == "profile.upsert")
        return upsert(tx, caller, "profile", id, stamp, payload);
    if (type == "playlist.upsert")
        return upsert(tx, caller, "playlist", id, stamp, payload);
    if (type == "playlist_video.upsert")
        return upsert(tx, caller, "membership", id, stamp, payload);
    if (type == "note.upsert")
        return upsert(tx, caller, "note", id, stamp, payload);
    if (type == "settings.upsert")
        return upsert(tx, caller, "setting", id, stamp, payload);
    if (type == "video.delete")
        return remove(tx, uid, "video", id, stamp, nullptr, gone);
    if (type == "profile.delete")
        return remove(tx, uid, "profile", id, stamp, nullptr, gone);
    if (type == "playlist.delete")
        return remove(tx, uid, "playlist", id, stamp, nullptr, gone);
    if (type == "note.delete")
        return remove(tx, uid, "note", id, stamp, nullptr, gone);
    // A membership is named by its two ids, taken from the payload or, if either is missing there,
    // both from the change id: "p1:v9" gives playlist "p1" and video "v9". The split is at the
    // first colon, so a video id may hold further colons in this form but a playlist id may not.
    if (type == "playlist_video.delete") {
        const auto colon = id.find(':');
        std::string pl = str(payload, "playlistId"), vid = str(payload, "videoId");
        if ((pl.empty() || vid.empty()) && colon != std::string::npos) {
            pl = id.substr(0, colon);
            vid = id.substr(colon + 1);
        }
        if (pl.empty() || vid.empty())
            return false;
        // The key is rebuilt in the form that upsert stores, so both spellings of a change reach
        // the same record. The two ids also go into the tombstone, because the snapshot lists a
        // deleted membership as an object and not as an id.
        return remove(tx, uid, "membership", pl + ":" + vid, stamp, Json{{"playlistId", pl}, {"videoId", vid}}, gone);
    }
    return false; // unknown type: skipped, the rest of the batch applies
}

// Writes a profile, playlist, membership, note or setting, with one stamp for the whole record.
// The payload is laid over the stored record, so keys that were not sent keep their values. Any
// type not named in the choice of keys below is treated as a setting.
bool SyncStore::upsert(Store::Tx &tx, const Caller &caller, const std::string &type, const std::string &givenId,
                       const std::string &stamp, const Json &payload)
{
    const std::string &uid = caller.userUid;
    const std::vector<KeySpec> &keys = type == "profile" ? kProfileKeys
        : type == "playlist"                              ? kPlaylistKeys
        : type == "membership"                            ? kMembershipKeys
        : type == "note"                                  ? kNoteKeys
                                                          : kSettingKeys;
    if (!wellTyped(payload, keys))
        return false;

    std::string id = givenId;
    std::string parent, parent2;
    if (type == "membership") {
        std::string pl = str(payload, "playlistId"), vid = str(payload, "videoId");
        const auto colon = givenId.find(':');
        if ((pl.empty() || vid.empty()) && colon != std::string::npos) {
            pl = givenId.substr(0, colon);
            vid = givenId.substr(colon + 1);
        }
        // A membership needs its video to exist already; the playlist is not looked up.
        if (pl.empty() || vid.empty() || !get(tx, uid, "video", vid))
            return false;
        id = pl + ":" + vid;
        // cascade finds memberships by parent when a video goes and by parent2 when a playlist
        // goes, so the two must not be swapped.
        parent = vid;
        parent2 = pl;
    }

    // The tombstone is looked up under the final id, which for a membership is the rebuilt key. An
    // equal stamp loses to the tombstone as well.
    const auto tomb = tombstone(tx, uid, type, id);
    if (tomb && stamp <= *tomb)
        return false; // an older upsert does not bring a deleted record back
    auto cur = get(tx, uid, type, id);
    if (cur && stamp <= cur->updatedAt)
        return false; // last writer wins; an equal stamp loses

    // Starting from the stored record is what makes a partial payload work: a playlist sent with a
    // new name alone keeps its color, sort order and profile.
    Record r = cur ? *cur : Record{Json::object(), Json::object(), {}};
    if (type == "profile" || type == "playlist" || type == "note")
        r.data["id"] = id;
    for (const auto &k : keys) {
        auto it = payload.find(k.key);
        if (it == payload.end())
            continue;
        if (cur && type == "note" && std::string(k.key) == "videoId")
            continue; // a note stays on its video
        r.data[k.key] = *it;
    }
    if (type == "membership") {
        r.data["playlistId"] = parent2;
        r.data["videoId"] = parent;
    } else if (type == "note") {
        // The video id is read from the merged record and not from the payload, since an edit of
        // an existing note may leave it out. A new note without a video id, or with an unknown
        // one, is refused here before anything is written.
        parent = str(r.data, "videoId");
        if (!get(tx, uid, "video", parent))
            return false;
    } else if (type == "playlist" || type == "setting") {
        // The parent follows the merged profileId, so a playlist or setting moved to another
        // profile is later deleted with that one.
        parent = str(r.data, "profileId");
    }
    // A setting that lacks its profile or key takes both from an id of the form "profile:key". The
    // parent was set from the incomplete data above and has to be set again, or deleting the
    // profile would miss this setting.
    if (type == "setting" && (str(r.data, "profileId").empty() || str(r.data, "key").empty())) {
        const auto colon = id.find(':');
        if (colon == std::string::npos)
            return false;
        r.data["profileId"] = id.substr(0, colon);
        r.data["key"] = id.substr(colon + 1);
        parent = id.substr(0, colon);
    }
    r.data["updatedAt"] = stamp;
    r.updatedAt = stamp;
    r.meta["deviceUid"] = caller.deviceUid;
    put(tx, uid, type, id, r, parent, parent2);
    // The record lives again, so its tombstone must go; otherwise the snapshot would list the id
    // both as a record and as a deletion.
    if (tomb)
        tx.prepare("DELETE FROM tombstones WHERE user_uid = ? AND type = ? AND id = ?").bind(1, uid).bind(2, type).bind(3, id).run();
    return true;
}

// A video has three separate stamps in its data: updatedAt for metadata, titleUpdatedAt and
// favoriteUpdatedAt. Each message is compared with the stamp of the part it changes, so a favorite
// set at 10:05 does not block metadata stamped 10:03 when the stored metadata is from 10:00.
bool SyncStore::upsertVideo(Store::Tx &tx, const Caller &caller, const std::string &kind, const std::string &id,
                            const std::string &stamp, const Json &payload)
{
    const std::string &uid = caller.userUid;
    if (!wellTyped(payload, kVideoKeys))
        return false;
    auto cur = get(tx, uid, "video", id);
    Record r;
    if (kind == "video.meta_upsert") {
        const auto tomb = tombstone(tx, uid, "video", id);
        if (tomb && stamp <= *tomb)
            return false;
        // The comparison uses updatedAt inside the data and not the record's own stamp, which may
        // come from a later rename or favorite.
        if (cur && stamp <= str(cur->data, "updatedAt"))
            return false;
        r = cur ? *cur : Record{Json{{"id", id}, {"isFavorite", false}}, Json::object(), {}};
        for (const char *key : {"durationMs", "contentHash", "kind", "youtubeId"})
            if (payload.contains(key))
                r.data[key] = payload[key];
        // A rename made after this message keeps its title; a title taken here
        // takes this message's stamp, so an older rename arriving later loses.
        if (payload.contains("title") && stamp > str(r.data, "titleUpdatedAt")) {
            r.data["title"] = payload["title"];
            r.data["titleUpdatedAt"] = stamp;
        }
        r.data["updatedAt"] = stamp;
        if (tomb)
            tx.prepare("DELETE FROM tombstones WHERE user_uid = ? AND type = 'video' AND id = ?").bind(1, uid).bind(2, id).run();
    } else {
        // A rename or favorite does not create a video. For a deleted one this also means that no
        // tombstone check is needed in this branch.
        if (!cur)
            return false;
        r = *cur;
        const bool favorite = kind == "video.favorite";
        const char *value = favorite ? "isFavorite" : "title";
        const char *stampKey = favorite ? "favoriteUpdatedAt" : "titleUpdatedAt";
        auto it = payload.find(value);
        // The type is checked again because isFavorite is not in kVideoKeys, so wellTyped lets any
        // value of it through.
        if (it == payload.end() || (favorite ? !it->is_boolean() : !it->is_string()))
            return false;
        if (stamp <= str(r.data, stampKey))
            return false;
        r.data[value] = *it;
        r.data[stampKey] = stamp;
    }
    // The record's stamp is the latest of the three, since remove compares a deletion with it: a
    // video renamed at 10:05 survives a delete stamped 10:04, even if its metadata is from 09:00.
    // Stamps not yet set are empty and lose the comparison.
    r.updatedAt = std::max({str(r.data, "updatedAt"), str(r.data, "titleUpdatedAt"), str(r.data, "favoriteUpdatedAt")});
    r.meta["deviceUid"] = caller.deviceUid;
    put(tx, uid, "video", id, r);
    // This reads the record back from the store, so it has to follow the put.
    refreshVideo(tx, uid, id);
    return true;
}

// Merges playback state key by key. If rotation was set at 10:05 and a change of mirrored stamped
// 10:01 arrives afterwards, both hold, as each is compared with its own entry in meta.stamps. A
// change in which every key is too old writes nothing. The video must exist, and its deletion
// takes the state with it.
bool SyncStore::mergeState(Store::Tx &tx, const Caller &caller, const std::string &id, const std::string &stamp,
                           const Json &payload)
{
    const std::string &uid = caller.userUid;
    if (!wellTyped(payload, kStateKeys) || !get(tx, uid, "video", id))
        return false;
    auto cur = get(tx, uid, "state", id);
    Record r = cur ? *cur : Record{Json{{"videoId", id}}, Json{{"stamps", Json::object()}}, {}};
    Json &stamps = r.meta["stamps"];
    bool changed = false;
    // Each key keeps its own stamp, so two updates of different keys both hold.
    for (const auto &k : kStateKeys) {
        auto it = payload.find(k.key);
        if (it == payload.end() || stamp <= str(stamps, k.key))
            continue;
        r.data[k.key] = *it;
        stamps[k.key] = stamp;
        changed = true;
    }
    if (!changed)
        return false;
    // The record shows the latest stamp of its keys, so a late but accepted change does not move
    // it back.
    r.updatedAt = std::max(r.updatedAt, stamp);
    r.data["updatedAt"] = r.updatedAt;
    r.meta["deviceUid"] = caller.deviceUid;
    // The video id serves both as the record's id and as its parent; cascade finds the state by
    // the parent.
    put(tx, uid, "state", id, r, id);
    return true;
}

// Merges a day's practice total and goal so that neither goes back, in whatever order devices
// report. With 600 seconds stored, a report of 300 seconds with the goal reached keeps 600 and
// sets the goal; the same report without the goal changes nothing.
bool SyncStore::mergePracticeDay(Store::Tx &tx, const Caller &caller, const std::string &id,
                                 const std::string &stamp, const Json &payload)
{
    const std::string &uid = caller.userUid;
    static const std::vector<KeySpec> keys{
        {"profileId", Kind::Text}, {"date", Kind::Text}, {"totalSeconds", Kind::Number}, {"goalReached", Kind::Bool}};
    if (!wellTyped(payload, keys))
        return false;
    std::string profile = str(payload, "profileId"), date = str(payload, "date");
    const auto colon = id.find(':');
    if ((profile.empty() || date.empty()) && colon != std::string::npos) {
        profile = id.substr(0, colon);
        date = id.substr(colon + 1);
    }
    if (profile.empty() || date.empty())
        return false;
    // Read as a double because any JSON number passes the type check; the cast drops the fraction,
    // so 90.7 counts as 90. A missing total counts as 0, which cannot lower a stored one.
    const int64_t total = payload.contains("totalSeconds") ? static_cast<int64_t>(payload["totalSeconds"].get<double>()) : 0;
    const bool goal = payload.value("goalReached", false);
    // The key comes from the profile and date in use, not from the change id, so reports of one
    // day under different ids meet in one record.
    const std::string key = profile + ":" + date;
    auto cur = get(tx, uid, "practice_day", key);
    // Practice time only grows: the larger total wins, whatever the stamps say.
    if (cur && total <= cur->data.value("totalSeconds", int64_t(0)) && (!goal || cur->data.value("goalReached", false)))
        return false;
    Record r = cur ? *cur : Record{Json{{"profileId", profile}, {"date", date}, {"totalSeconds", 0}, {"goalReached", false}},
                                   Json::object(), {}};
    r.data["totalSeconds"] = std::max(total, r.data.value("totalSeconds", int64_t(0)));
    r.data["goalReached"] = goal || r.data.value("goalReached", false);
    r.updatedAt = std::max(r.updatedAt, stamp);
    r.data["updatedAt"] = r.updatedAt;
    r.meta["deviceUid"] = caller.deviceUid;
    put(tx, uid, "practice_day", key, r, profile);
    return true;
}

bool SyncStore::remove(Store::Tx &tx, const std::string &uid, const std::string &type, const std::string &id,
                       const std::string &stamp, const Json &tombData, std::vector<std::string> &gone)
{
    auto cur = get(tx, uid, type, id);
    if (!cur) {
        if (tombstone(tx, uid, type, id))
            return false; // already gone: a repeated delete changes nothing
        // A delete for a record not seen yet still leaves a tombstone and counts as a change, so
        // that an upsert with an earlier stamp that arrives later is refused.
        putTombstone(tx, uid, type, id, stamp, tombData);
        return true;
    }
    // An equal stamp keeps the record, so between an upsert and a delete of the same stamp the one
    // that was applied first stands.
    if (stamp <= cur->updatedAt)
        return false; // the record was written after this delete
    cascade(tx, uid, type, id, stamp, gone);
    tx.prepare("DELETE FROM records WHERE user_uid = ? AND type = ? AND id = ?").bind(1, uid).bind(2, type).bind(3, id).run();
    putTombstone(tx, uid, type, id, stamp, tombData);
    return true;
}

// Removes what depends on a record; the record itself and its tombstone are left to the caller.
// Types other than video, playlist and profile have no dependents and pass through untouched. File
// paths are just added to `gone`, as the transaction may still fail.
void SyncStore::cascade(Store::Tx &tx, const std::string &uid, const std::string &type, const std::string &id,
                        const std::string &stamp, std::vector<std::string> &gone)
{
    if (type == "video") {
        // A deleted video takes its memberships, state, notes, recordings and files with it.
        {
            // The clip ids must be read before the deletes below take the rows away. UNION merges
            // clips found as records with those found in recording_uploads and drops duplicates,
            // so a clip in both tables is listed once.
            auto clips = tx.prepare("SELECT id FROM records WHERE user_uid = ? AND type = 'recording' AND parent = ? "
                                    "UNION SELECT clip_id FROM recording_uploads WHERE user_uid = ? AND video_id = ?");
            clips.bind(1, uid).bind(2, id).bind(3, uid).bind(4, id);
            while (clips.step())
                if (isSafeId(clips.text(0)))
                    gone.push_back(BlobPaths::recording(uid, clips.text(0)));
        }
        // No tombstones are written for these; the snapshot reports the deletion of the video
        // alone.
        tx.prepare("DELETE FROM records WHERE user_uid = ? AND parent = ? AND type IN ('membership', 'state', 'note', 'recording')")
            .bind(1, uid).bind(2, id).run();
        tx.prepare("DELETE FROM video_files WHERE user_uid = ? AND video_id = ?").bind(1, uid).bind(2, id).run();
        tx.prepare("DELETE FROM recording_uploads WHERE user_uid = ? AND video_id = ?").bind(1, uid).bind(2, id).run();
        if (isSafeId(id)) {
            gone.push_back(BlobPaths::video(uid, id));
            gone.push_back(BlobPaths::thumb(uid, id));
        }
    } else if (type == "playlist") {
        tx.prepare("DELETE FROM records WHERE user_uid = ? AND type = 'membership' AND parent2 = ?").bind(1, uid).bind(2, id).run();
    } else if (type == "profile") {
        // The profile's playlists go under "deletions" too; its settings and days simply go.
        std::vector<std::string> playlists;
        {
            // The ids are collected first because the loop below deletes from the table this query
            // reads.
            auto q = tx.prepare("SELECT id FROM records WHERE user_uid = ? AND type = 'playlist' AND parent = ?");
            q.bind(1, uid).bind(2, id);
            while (q.step())
                playlists.push_back(q.text(0));
        }
        for (const auto &pl : playlists) {
            // Playlists go with their profile whatever their own stamps say, and each takes its
            // memberships along. The videos stay, since they belong to the user and not to a
            // profile.
            cascade(tx, uid, "playlist", pl, stamp, gone);
            tx.prepare("DELETE FROM records WHERE user_uid = ? AND type = 'playlist' AND id = ?").bind(1, uid).bind(2, pl).run();
            putTombstone(tx, uid, "playlist", pl, stamp, nullptr);
        }
        tx.prepare("DELETE FROM records WHERE user_uid = ? AND parent = ? AND type IN ('setting', 'practice_day')")
            .bind(1, uid).bind(2, id).run();
    }
}

// Deletes a profile on direct request, so unlike remove it does not give way to a record with a
// later stamp. The tombstone takes the later of the two stamps, which keeps an upsert no newer
// than the deleted record from reviving it. It raises the version itself, as applyChanges is not
// involved, and leaves the commit to the caller.
bool SyncStore::deleteProfile(Store::Tx &tx, const std::string &uid, const std::string &id, const std::string &stamp)
{
    // Needed for the call, but it stays empty: the cascade of a profile reaches playlists,
    // memberships, settings and days, and none of these add paths.
    std::vector<std::string> gone;
    auto cur = get(tx, uid, "profile", id);
    if (!cur)
        return false;
    cascade(tx, uid, "profile", id, stamp, gone);
    tx.prepare("DELETE FROM records WHERE user_uid = ? AND type = 'profile' AND id = ?").bind(1, uid).bind(2, id).run();
    putTombstone(tx, uid, "profile", id, std::max(stamp, cur->updatedAt), nullptr);
    bump(tx, uid);
    return true;
}

// Builds the JSON text directly from the stored data, without parsing each record. Either output
// pointer may be null, and both keep their values when the user has no row.
std::string SyncStore::snapshot(const std::string &uid, int64_t *version, std::string *lastModified)
{
    std::map<std::string, std::string> arrays;
    for (const char *key : kSnapshotOrder)
        arrays[key];
    std::string delVideos, delProfiles, delPlaylists, delNotes, delMemberships;
    // All the queries below use this one transaction, so that the version and date belong to the
    // records sent with them.
    auto tx = m_store.read();
    if (version || lastModified) {
        auto v = tx.prepare("SELECT version, last_modified FROM users WHERE uid = ?");
        v.bind(1, uid);
        if (v.step()) {
            if (version)
                *version = v.integer(0);
            if (lastModified)
                *lastModified = httpDate(v.integer(1));
        }
    }
    {
        // Sorting by type puts records of one type in a row, so the target array is looked up once
        // per type. Within a type they come in the order they were first stored.
        auto q = tx.prepare("SELECT type, data FROM records WHERE user_uid = ? ORDER BY type, rowid");
        q.bind(1, uid);
        std::string type, *out = nullptr;
        while (q.step()) {
            std::string t = q.text(0);
            if (t != type) {
                type = t;
                auto key = kSnapshotKeys.find(t);
                // Pointers to the values of a std::map stay valid while other keys are added, so
                // `out` may be kept between rows. It is null for a type without a snapshot key,
                // whose rows are skipped.
                out = key == kSnapshotKeys.end() ? nullptr : &arrays[key->second];
            }
            if (!out)
                continue;
            if (!out->empty())
                *out += ',';
            *out += q.text(1);
        }
    }
    {
        auto q = tx.prepare("SELECT type, id, data FROM tombstones WHERE user_uid = ? ORDER BY rowid");
        q.bind(1, uid);
        auto append = [](std::string &list, const std::string &item) {
            if (!list.empty())
                list += ',';
            list += item;
        };
        while (q.step()) {
            const std::string t = q.text(0);
            // Dumping the id as JSON adds the quotes and escapes what is inside. The data of a
            // membership tombstone is already JSON text and is appended as it is.
            const std::string idJson = Json(q.text(1)).dump();
            if (t == "video")
                append(delVideos, idJson);
            else if (t == "profile")
                append(delProfiles, idJson);
            else if (t == "playlist")
                append(delPlaylists, idJson);
            else if (t == "note")
                append(delNotes, idJson);
            else if (t == "membership" && !q.isNull(2))
                append(delMemberships, q.text(2));
        }
    }
    std::string out = "{";
    // Every array ends with a comma, which is valid because "deletions" always follows. A type
    // without records gives an empty array such as "videos":[].
    for (const char *key : kSnapshotOrder)
        out += std::string("\"") + key + "\":[" + arrays[key] + "],";
    out += "\"deletions\":{\"videos\":[" + delVideos + "],\"profiles\":[" + delProfiles + "],\"playlists\":["
        + delPlaylists + "],\"videoNotes\":[" + delNotes + "],\"playlistVideos\":[" + delMemberships + "]}}";
    return out;
}

// Clears the user's sync data but not the account itself, which Accounts::eraseUser handles in the
// same transaction. The files on disk are left to the caller, after the commit.
void SyncStore::eraseUser(Store::Tx &tx, const std::string &uid)
{
    for (const char *sql : {"DELETE FROM records WHERE user_uid = ?", "DELETE FROM tombstones WHERE user_uid = ?",
                            "DELETE FROM video_files WHERE user_uid = ?", "DELETE FROM recording_uploads WHERE user_uid = ?"})
        tx.prepare(sql).bind(1, uid).run();
}

namespace {

// "2024-05-01T09:30:00Z" with up to six digits of a second: stamps are compared as text, so one of
// another form would sort before or after every real edit for good.
bool readableStamp(const std::string &s)
{
    // A 'd' stands for any digit and every other character for itself. kFixed leaves out the
    // closing zero byte and is 19, so the shortest stamp accepted has 20 characters with its 'Z'.
    static const char kShape[] = "dddd-dd-ddTdd:dd:dd";
    constexpr std::size_t kFixed = sizeof(kShape) - 1;
    if (s.size() < kFixed + 1 || s.back() != 'Z')
        return false;
    for (std::size_t i = 0; i < kFixed; ++i)
        if (kShape[i] == 'd' ? !std::isdigit(static_cast<unsigned char>(s[i])) : s[i] != kShape[i])
            return false;
    // What lies between the seconds and the 'Z'. For "2024-05-01T09:30:00.123Z" it is 24 - 19 - 1
    // = 4: the point and three digits. The limits 2 and 7 below therefore mean one to six digits,
    // and a point without digits is refused.
    const std::size_t rest = s.size() - kFixed - 1;
    if (rest == 0)
        return true;
    if (s[kFixed] != '.' || rest < 2 || rest > 7)
        return false;
    for (std::size_t i = kFixed + 1; i < s.size() - 1; ++i)
        if (!std::isdigit(static_cast<unsigned char>(s[i])))
            return false;
    return true;
}

// The first change whose stamp is there but unreadable; such a batch is refused whole, naming it,
// so that the sender can drop that one and send the rest again.
std::optional<std::size_t> unreadableStamp(const Json &changes)
{
    for (std::size_t i = 0; i < changes.size(); ++i) {
        const Json &change = changes[i];
        if (!change.is_object())
            continue;
        auto stamp = change.find("updatedAt");
        // A missing or null stamp is accepted, since applyOne then uses the server's time. Entries
        // that are not objects are passed over here and skipped again by applyChanges. The index
        // counts from zero in the array as it was sent.
        if (stamp != change.end() && !stamp->is_null() && (!stamp->is_string() || !readableStamp(stamp->get<std::string>())))
            return i;
    }
    return std::nullopt;
}

} // namespace

// To be called after the commit: if the transaction failed, the records would still need these
// files. The result is not checked, and a file that was never stored counts as removed.
static void removeFiles(const StoreFiles &files, const std::vector<std::string> &gone)
{
    for (const auto &f : gone)
        files.remove(f);
}

void SyncStore::registerRoutes(HttpServer &http)
{
    http.get("/api/sync/version", Auth::Bearer, [this](Call &c) {
        auto tx = m_store.read();
        auto q = tx.prepare("SELECT version FROM users WHERE uid = ?");
        q.bind(1, c.caller->userUid);
        q.step();
        c.json(200, Json{{"version", q.integer(0)}});
    });

    http.get("/api/sync/snapshot", Auth::Bearer, [this](Call &c) {
        std::string lastModified;
        int64_t version = 0;
        std::string body = snapshot(c.caller->userUid, &version, &lastModified);
        // The header is compared as text with the date this server would send, so a client must
        // return Last-Modified unchanged to get a 304. The whole snapshot has been built by then;
        // the 304 saves the transfer, not the queries.
        if (c.req.has_header("If-Modified-Since") && c.req.get_header_value("If-Modified-Since") == lastModified) {
            c.res.status = 304;
            c.res.set_header("Last-Modified", lastModified);
            return;
        }
        c.res.status = 200;
        c.res.set_header("Last-Modified", lastModified);
        c.res.set_content(std::move(body), "application/json");
    });

    http.post("/api/sync/changes", Auth::Bearer, [this](Call &c) {
        const Json *it = c.array("changes");
        if (!it)
            return c.error(400, "The request has no changes array.");
        // Checked before the write transaction opens, so a refused batch leaves nothing behind.
        // The index, type and id tell the sender which change to drop; type and id are empty if
        // they were missing or not text.
        if (const auto bad = unreadableStamp(*it)) {
            const Json &change = (*it)[*bad];
            return c.json(422, Json{{"error", "A change has an unreadable time stamp."},
                                    {"refused", {{"index", *bad}, {"type", str(change, "type")}, {"id", str(change, "id")}}}});
        }
        std::vector<std::string> gone;
        auto tx = m_store.write();
        // The result is not needed: the answer is "ok" even when changes were skipped as stale,
        // malformed or unknown, so a client learns the outcome from the next snapshot.
        applyChanges(tx, *c.caller, *it, gone);
        tx.commit();
        removeFiles(m_store.files(), gone);
        c.json(200, Json{{"status", "ok"}});
    });

    http.post("/api/privacy/delete-profile", Auth::Bearer, [this](Call &c) {
        const std::string id = c.text("profileId", "");
        auto tx = m_store.write();
        // deleteProfile writes nothing when it returns false, so both early answers can leave
        // without a commit. A profile that already has a tombstone is answered with "ok", which
        // lets a client repeat the request.
        if (id.empty() || !deleteProfile(tx, c.caller->userUid, id, isoTime(m_clock.nowMs()))) {
            if (!id.empty() && tombstone(tx, c.caller->userUid, "profile", id))
                return c.json(200, Json{{"status", "ok"}}); // already deleted
            return c.error(404, "This profile is not in your account.");
        }
        tx.commit();
        c.json(200, Json{{"status", "ok"}});
    });

    http.post("/api/privacy/delete-account", Auth::Bearer, [this](Call &c) {
        const std::string uid = c.caller->userUid;
        auto tx = m_store.write();
        // Both erasures share one transaction, so the sync data and the account go together or not
        // at all.
        eraseUser(tx, uid);
        Accounts::eraseUser(tx, uid);
        tx.commit();
        // The folder is removed after the commit, and just for a uid that passes isSafeId, because
        // the uid becomes part of the path.
        if (isSafeId(uid))
            m_store.files().removeTree(BlobPaths::userDir(uid));
        c.json(200, Json{{"status", "ok"}});
    });
}

} // namespace palvo::service
