/*
 * Describes four library tables as plain structs, each paired with a companion that says which
 * columns a write touches. A record lists its columns in eachColumn() as name, member and options;
 * its companion lists the same names in eachSlot(), so generic helpers can take either struct
 * without code per column. Video::copyWith() joins the two lists by name. A slot can be absent,
 * null or filled, so a patch can leave a column alone or clear it. A new column needs its member
 * and its list entry on both sides.
 */
#pragma once

// The library's rows: playlists, videos, which video sits in which playlist, and bookmarks.
// Records and their write companions, as rows.h describes them.

#include "schema.h"

#include <QDateTime>
#include <QString>

#include <optional>
#include <vector>

// The playlists table also gets a deleted_at column from upgradeToV10(), which this record does
// not carry.
struct Playlist
{
    static constexpr const char *kTable = "playlists";
    static constexpr const char *kType = "Playlist";
    qint64 id = 0;
    qint64 profileId = 0;
    QString name;
    // ARGB held in 64 bits, so that 0xFFFF8FA3 stays the positive number 4294938531; as a signed
    // 32-bit value it would be negative.
    qint64 color = 0;
    qint64 sortOrder = 0;
    // Set on the playlist that seedDefaults() creates. The color remap in the migration goes by
    // kUnsortedColor and not by this flag.
    bool isUncategorized = false;
    bool loopChecked = false;
    // A Playlist built in code starts with invalid dates; only the column option in eachColumn()
    // speaks of the present time.
    QDateTime createdAt;
    QDateTime updatedAt;
    // The delete trigger notes a removed playlist for the sync only when this is neither null nor
    // empty.
    std::optional<QString> cloudPlaylistId;
    std::optional<QString> updatedAtIso;
    std::optional<QString> lastModifiedBy;

    bool operator==(const Playlist &) const = default;
    QJsonObject toJson() const { return rowToJson(*this); }
    QString toString() const { return rowToString(*this); }
    // Empty because the id column carries col::autoKey(); PlaylistVideo, which has no such column,
    // names its key here.
    static std::vector<const char *> primaryKey() { return {}; }
    template<typename V>
    static void eachColumn(V &&v)
    {
        v("id", &Playlist::id, col::autoKey());
        // Databases from before version 5 get this column from a hand-written ALTER TABLE in
        // upgrade(), so a change to the reference here does not reach them.
        v("profile_id", &Playlist::profileId, col::ref("profiles"));
        v("name", &Playlist::name);
        v("color", &Playlist::color);
        v("sort_order", &Playlist::sortOrder, col::dflt("0"));
        v("is_uncategorized", &Playlist::isUncategorized, col::dflt("0"));
        v("loop_checked", &Playlist::loopChecked, col::dflt("0"));
        v("created_at", &Playlist::createdAt, col::now());
        v("updated_at", &Playlist::updatedAt, col::now());
        v("cloud_playlist_id", &Playlist::cloudPlaylistId);
        v("updated_at_iso", &Playlist::updatedAtIso);
        v("last_modified_by", &Playlist::lastModifiedBy);
    }
};
// Has to agree with operator==, which compares every field: two reads of one playlist with
// different names are different keys in a QSet or QHash.
inline size_t qHash(const Playlist &r, size_t seed = 0) { return rowHash(r, seed); }

// Slots hold the bare type even where the record has an optional, because null is a state of the
// slot itself: Slot<QString> serves std::optional<QString>.
struct PlaylistsCompanion
{
    using Row = Playlist;
    static constexpr const char *kType = "PlaylistsCompanion";
    Slot<qint64> id{};
    Slot<qint64> profileId{};
    Slot<QString> name{};
    Slot<qint64> color{};
    Slot<qint64> sortOrder{};
    Slot<bool> isUncategorized{};
    Slot<bool> loopChecked{};
    Slot<QDateTime> createdAt{};
    Slot<QDateTime> updatedAt{};
    Slot<QString> cloudPlaylistId{};
    Slot<QString> updatedAtIso{};
    Slot<QString> lastModifiedBy{};

    // The required columns as arguments; every other slot absent unless `rest` gives it.
    static PlaylistsCompanion insert(qint64 profileId, const QString &name, qint64 color)
    {
        return insert(profileId, name, color, PlaylistsCompanion());
    }
    static PlaylistsCompanion insert(qint64 profileId, const QString &name, qint64 color, PlaylistsCompanion rest)
    {
        // The arguments win over whatever rest holds. With name "A" as argument and a rest of name
        // "B" and sortOrder 2, the result has name "A" and sortOrder 2.
        rest.profileId = profileId;
        rest.name = name;
        rest.color = color;
        return rest;
    }
    bool operator==(const PlaylistsCompanion &) const = default;
    ColumnValues toColumns() const { return companionColumns(*this); }
    QString toString() const { return companionToString(*this); }
    template<typename V>
    static void eachSlot(V &&v)
    {
        // The names have to match those in Playlist::eachColumn() letter for letter, since they
        // are what ties a slot to its column.
        v("id", &PlaylistsCompanion::id);
        v("profile_id", &PlaylistsCompanion::profileId);
        v("name", &PlaylistsCompanion::name);
        v("color", &PlaylistsCompanion::color);
        v("sort_order", &PlaylistsCompanion::sortOrder);
        v("is_uncategorized", &PlaylistsCompanion::isUncategorized);
        v("loop_checked", &PlaylistsCompanion::loopChecked);
        v("created_at", &PlaylistsCompanion::createdAt);
        v("updated_at", &PlaylistsCompanion::updatedAt);
        v("cloud_playlist_id", &PlaylistsCompanion::cloudPlaylistId);
        v("updated_at_iso", &PlaylistsCompanion::updatedAtIso);
        v("last_modified_by", &PlaylistsCompanion::lastModifiedBy);
    }
};

// One row per video, whether it has a file path, a YouTube id or a cloud id; those three are
// optional, and nothing in the struct demands that one be set.
struct Video
{
    static constexpr const char *kTable = "videos";
    static constexpr const char *kType = "Video";
    qint64 id = 0;
    QString title;
    QString kind;
    std::optional<QString> filePath;
    std::optional<qint64> cloudBytes;
    std::optional<qint64> cloudLightBytes;
    std::optional<QString> localQuality;
    std::optional<QString> youtubeId;
    std::optional<QString> thumbnailPath;
    std::optional<qint64> durationMs;
    std::optional<QString> contentHash;
    bool isFavorite = false;
    QDateTime createdAt;
    QDateTime updatedAt;
    // Null or empty means that deleting the row leaves no 'video' entry in pending_sync_deletions.
    std::optional<QString> cloudVideoId;
    // Starts as an empty string in code; 'pending' is the default of the column and applies only
    // when an insert leaves the column out.
    QString syncState;
    // For videos listed in my_shared_videos, the step to version 10 fills this from that table's
    // updated_at.
    std::optional<QString> updatedAtIso;
    std::optional<QString> lastModifiedBy;
    std::optional<QString> favoriteUpdatedAt;
    std::optional<QString> titleUpdatedAt;

    // A copy with the given slots of `patch` replaced (null clears an optional field).
    Video copyWith(const struct VideosCompanion &patch) const;

    // Compares every field, unlike withoutRepeats(), which treats two videos with the same id as
    // one even when their titles differ.
    bool operator==(const Video &) const = default;
    QJsonObject toJson() const { return rowToJson(*this); }
    QString toString() const { return rowToString(*this); }
    static std::vector<const char *> primaryKey() { return {}; }
    template<typename V>
    static void eachColumn(V &&v)
    {
        v("id", &Video::id, col::autoKey());
        v("title", &Video::title);
        v("kind", &Video::kind);
        v("file_path", &Video::filePath);
        // An upgrade adds this column and the next as plain INTEGER, so rows that existed before
        // hold null; the optional fields allow for that.
        v("cloud_bytes", &Video::cloudBytes);
        v("cloud_light_bytes", &Video::cloudLightBytes);
        v("local_quality", &Video::localQuality);
        v("youtube_id", &Video::youtubeId);
        v("thumbnail_path", &Video::thumbnailPath);
        v("duration_ms", &Video::durationMs);
        // The upgrade from version 1 looks this column up by name and fails if it is no longer
        // declared; is_favorite below is needed in the same way from version 2.
        v("content_hash", &Video::contentHash);
        v("is_favorite", &Video::isFavorite, col::dflt("0"));
        v("created_at", &Video::createdAt, col::now());
        v("updated_at", &Video::updatedAt, col::now());
        v("cloud_video_id", &Video::cloudVideoId);
        // The inner quotes belong to the SQL text, where they make pending a string and not an
        // identifier.
        v("sync_state", &Video::syncState, col::dflt("'pending'"));
        v("updated_at_iso", &Video::updatedAtIso);
        v("last_modified_by", &Video::lastModifiedBy);
        v("favorite_updated_at", &Video::favoriteUpdatedAt);
        v("title_updated_at", &Video::titleUpdatedAt);
    }
};
inline size_t qHash(const Video &r, size_t seed = 0) { return rowHash(r, seed); }
// Each video at its first place only; the list itself (shared, not copied) when none repeats.
QList<Video> withoutRepeats(const QList<Video> &videos);
// Every member moves by its bytes, so a growing list of videos reallocates instead of moving each.
Q_DECLARE_TYPEINFO(Video, Q_RELOCATABLE_TYPE);

// Video::copyWith() names this type before it is complete, so its body can only follow this
// struct, as it does in library_rows.cpp.
struct VideosCompanion
{
    using Row = Video;
    static constexpr const char *kType = "VideosCompanion";
    Slot<qint64> id{};
    Slot<QString> title{};
    Slot<QString> kind{};
    Slot<QString> filePath{};
    Slot<qint64> cloudBytes{};
    Slot<qint64> cloudLightBytes{};
    Slot<QString> localQuality{};
    Slot<QString> youtubeId{};
    Slot<QString> thumbnailPath{};
    Slot<qint64> durationMs{};
    Slot<QString> contentHash{};
    Slot<bool> isFavorite{};
    Slot<QDateTime> createdAt{};
    Slot<QDateTime> updatedAt{};
    Slot<QString> cloudVideoId{};
    Slot<QString> syncState{};
    Slot<QString> updatedAtIso{};
    Slot<QString> lastModifiedBy{};
    Slot<QString> favoriteUpdatedAt{};
    Slot<QString> titleUpdatedAt{};

    // The required columns as arguments; every other slot absent unless `rest` gives it.
    static VideosCompanion insert(const QString &title, const QString &kind)
    {
        return insert(title, kind, VideosCompanion());
    }
    static VideosCompanion insert(const QString &title, const QString &kind, VideosCompanion rest)
    {
        // Title and kind from the arguments replace any set in rest, so a caller can reuse a
        // filled companion as rest without clearing them first.
        rest.title = title;
        rest.kind = kind;
        return rest;
    }
    bool operator==(const VideosCompanion &) const = default;
    ColumnValues toColumns() const { return companionColumns(*this); }
    QString toString() const { return companionToString(*this); }
    template<typename V>
    static void eachSlot(V &&v)
    {
        // copyWith() looks for each name in Video::eachColumn(). A misspelled one finds no column,
        // and the patch then loses that value without an error.
        v("id", &VideosCompanion::id);
        v("title", &VideosCompanion::title);
        v("kind", &VideosCompanion::kind);
        v("file_path", &VideosCompanion::filePath);
        v("cloud_bytes", &VideosCompanion::cloudBytes);
        v("cloud_light_bytes", &VideosCompanion::cloudLightBytes);
        v("local_quality", &VideosCompanion::localQuality);
        v("youtube_id", &VideosCompanion::youtubeId);
        v("thumbnail_path", &VideosCompanion::thumbnailPath);
        v("duration_ms", &VideosCompanion::durationMs);
        v("content_hash", &VideosCompanion::contentHash);
        v("is_favorite", &VideosCompanion::isFavorite);
        v("created_at", &VideosCompanion::createdAt);
        v("updated_at", &VideosCompanion::updatedAt);
        v("cloud_video_id", &VideosCompanion::cloudVideoId);
        v("sync_state", &VideosCompanion::syncState);
        v("updated_at_iso", &VideosCompanion::updatedAtIso);
        v("last_modified_by", &VideosCompanion::lastModifiedBy);
        v("favorite_updated_at", &VideosCompanion::favoriteUpdatedAt);
        v("title_updated_at", &VideosCompanion::titleUpdatedAt);
    }
};

// Places one video in one playlist. The table also gets updated_at_iso and last_modified_by from
// upgradeToV10(), which are not part of this record.
struct PlaylistVideo
{
    static constexpr const char *kTable = "playlist_videos";
    static constexpr const char *kType = "PlaylistVideo";
    qint64 playlistId = 0;
    qint64 videoId = 0;
    // Not part of the key, and nothing declared here makes it unique, so rows that keep the
    // default 0 tie.
    qint64 sortOrder = 0;

    bool operator==(const PlaylistVideo &) const = default;
    QJsonObject toJson() const { return rowToJson(*this); }
    QString toString() const { return rowToString(*this); }
    // The pair is the key: a video can sit in several playlists, but only once in each.
    static std::vector<const char *> primaryKey() { return {"playlist_id", "video_id"}; }
    template<typename V>
    static void eachColumn(V &&v)
    {
        v("playlist_id", &PlaylistVideo::playlistId, col::ref("playlists"));
        v("video_id", &PlaylistVideo::videoId, col::ref("videos"));
        v("sort_order", &PlaylistVideo::sortOrder, col::dflt("0"));
    }
};
inline size_t qHash(const PlaylistVideo &r, size_t seed = 0) { return rowHash(r, seed); }

struct PlaylistVideosCompanion
{
    using Row = PlaylistVideo;
    static constexpr const char *kType = "PlaylistVideosCompanion";
    Slot<qint64> playlistId{};
    Slot<qint64> videoId{};
    Slot<qint64> sortOrder{};
    // A two-column key is no alias for SQLite's own rowid, so that hidden column has a slot of its
    // own. PlaylistVideo has no field for it, and a row that was read does not carry it.
    Slot<qint64> rowid{};

    // The required columns as arguments; every other slot absent unless `rest` gives it.
    static PlaylistVideosCompanion insert(qint64 playlistId, qint64 videoId)
    {
        return insert(playlistId, videoId, PlaylistVideosCompanion());
    }
    static PlaylistVideosCompanion insert(qint64 playlistId, qint64 videoId, PlaylistVideosCompanion rest)
    {
        // Both halves of the key come from the arguments, even when rest already names another
        // playlist or video.
        rest.playlistId = playlistId;
        rest.videoId = videoId;
        return rest;
    }
    bool operator==(const PlaylistVideosCompanion &) const = default;
    ColumnValues toColumns() const { return companionColumns(*this); }
    QString toString() const { return companionToString(*this); }
    template<typename V>
    static void eachSlot(V &&v)
    {
        v("playlist_id", &PlaylistVideosCompanion::playlistId);
        v("video_id", &PlaylistVideosCompanion::videoId);
        v("sort_order", &PlaylistVideosCompanion::sortOrder);
        v("rowid", &PlaylistVideosCompanion::rowid);
    }
};

// Stands alone: no column refers to a profile, playlist or video, and it has no cloud fields.
struct Bookmark
{
    static constexpr const char *kTable = "bookmarks";
    static constexpr const char *kType = "Bookmark";
    qint64 id = 0;
    QString title;
    QString url;
    qint64 sortOrder = 0;
    QDateTime createdAt;

    bool operator==(const Bookmark &) const = default;
    QJsonObject toJson() const { return rowToJson(*this); }
    QString toString() const { return rowToString(*this); }
    static std::vector<const char *> primaryKey() { return {}; }
    template<typename V>
    static void eachColumn(V &&v)
    {
        v("id", &Bookmark::id, col::autoKey());
        v("title", &Bookmark::title);
        v("url", &Bookmark::url);
        v("sort_order", &Bookmark::sortOrder, col::dflt("0"));
        v("created_at", &Bookmark::createdAt, col::now());
    }
};
inline size_t qHash(const Bookmark &r, size_t seed = 0) { return rowHash(r, seed); }
