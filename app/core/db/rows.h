#pragma once

// Row records (one field per declared column, in declared order; optional exactly
// where the column admits NULL) and write companions (one given-or-absent slot
// per column). Immutable values: build them, pass them on, never change them.

#include "schema.h"

#include <QDateTime>
#include <QString>

#include <optional>
#include <vector>

struct Profile
{
    static constexpr const char *kTable = "profiles";
    static constexpr const char *kType = "Profile";
    qint64 id = 0;
    QString name;
    qint64 color = 0;
    QString emoji;
    qint64 sortOrder = 0;
    QDateTime createdAt;
    std::optional<QString> cloudProfileId;
    std::optional<QString> updatedAtIso;
    std::optional<QString> lastModifiedBy;

    bool operator==(const Profile &) const = default;
    QJsonObject toJson() const { return rowToJson(*this); }
    QString toString() const { return rowToString(*this); }
    static std::vector<const char *> primaryKey() { return {}; }
    template<typename V>
    static void eachColumn(V &&v)
    {
        v("id", &Profile::id, col::autoKey());
        v("name", &Profile::name);
        v("color", &Profile::color);
        v("emoji", &Profile::emoji, col::dflt("'🎵'"));
        v("sort_order", &Profile::sortOrder, col::dflt("0"));
        v("created_at", &Profile::createdAt, col::now());
        v("cloud_profile_id", &Profile::cloudProfileId);
        v("updated_at_iso", &Profile::updatedAtIso);
        v("last_modified_by", &Profile::lastModifiedBy);
    }
};
inline size_t qHash(const Profile &r, size_t seed = 0) { return rowHash(r, seed); }

struct ProfilesCompanion
{
    using Row = Profile;
    static constexpr const char *kType = "ProfilesCompanion";
    Slot<qint64> id{};
    Slot<QString> name{};
    Slot<qint64> color{};
    Slot<QString> emoji{};
    Slot<qint64> sortOrder{};
    Slot<QDateTime> createdAt{};
    Slot<QString> cloudProfileId{};
    Slot<QString> updatedAtIso{};
    Slot<QString> lastModifiedBy{};

    // The required columns as arguments; every other slot absent unless `rest` gives it.
    static ProfilesCompanion insert(const QString &name, qint64 color)
    {
        return insert(name, color, ProfilesCompanion());
    }
    static ProfilesCompanion insert(const QString &name, qint64 color, ProfilesCompanion rest)
    {
        rest.name = name;
        rest.color = color;
        return rest;
    }
    bool operator==(const ProfilesCompanion &) const = default;
    ColumnValues toColumns() const { return companionColumns(*this); }
    QString toString() const { return companionToString(*this); }
    template<typename V>
    static void eachSlot(V &&v)
    {
        v("id", &ProfilesCompanion::id);
        v("name", &ProfilesCompanion::name);
        v("color", &ProfilesCompanion::color);
        v("emoji", &ProfilesCompanion::emoji);
        v("sort_order", &ProfilesCompanion::sortOrder);
        v("created_at", &ProfilesCompanion::createdAt);
        v("cloud_profile_id", &ProfilesCompanion::cloudProfileId);
        v("updated_at_iso", &ProfilesCompanion::updatedAtIso);
        v("last_modified_by", &ProfilesCompanion::lastModifiedBy);
    }
};

struct Playlist
{
    static constexpr const char *kTable = "playlists";
    static constexpr const char *kType = "Playlist";
    qint64 id = 0;
    qint64 profileId = 0;
    QString name;
    qint64 color = 0;
    qint64 sortOrder = 0;
    bool isUncategorized = false;
    bool loopChecked = false;
    QDateTime createdAt;
    QDateTime updatedAt;
    std::optional<QString> cloudPlaylistId;
    std::optional<QString> updatedAtIso;
    std::optional<QString> lastModifiedBy;

    bool operator==(const Playlist &) const = default;
    QJsonObject toJson() const { return rowToJson(*this); }
    QString toString() const { return rowToString(*this); }
    static std::vector<const char *> primaryKey() { return {}; }
    template<typename V>
    static void eachColumn(V &&v)
    {
        v("id", &Playlist::id, col::autoKey());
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
inline size_t qHash(const Playlist &r, size_t seed = 0) { return rowHash(r, seed); }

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
    std::optional<QString> cloudVideoId;
    QString syncState;
    std::optional<QString> updatedAtIso;
    std::optional<QString> lastModifiedBy;
    std::optional<QString> favoriteUpdatedAt;
    std::optional<QString> titleUpdatedAt;

    // A copy with the given slots of `patch` replaced (null clears an optional field).
    Video copyWith(const struct VideosCompanion &patch) const;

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
        v("cloud_bytes", &Video::cloudBytes);
        v("cloud_light_bytes", &Video::cloudLightBytes);
        v("local_quality", &Video::localQuality);
        v("youtube_id", &Video::youtubeId);
        v("thumbnail_path", &Video::thumbnailPath);
        v("duration_ms", &Video::durationMs);
        v("content_hash", &Video::contentHash);
        v("is_favorite", &Video::isFavorite, col::dflt("0"));
        v("created_at", &Video::createdAt, col::now());
        v("updated_at", &Video::updatedAt, col::now());
        v("cloud_video_id", &Video::cloudVideoId);
        v("sync_state", &Video::syncState, col::dflt("'pending'"));
        v("updated_at_iso", &Video::updatedAtIso);
        v("last_modified_by", &Video::lastModifiedBy);
        v("favorite_updated_at", &Video::favoriteUpdatedAt);
        v("title_updated_at", &Video::titleUpdatedAt);
    }
};
inline size_t qHash(const Video &r, size_t seed = 0) { return rowHash(r, seed); }
// Every member moves by its bytes, so a growing list of videos reallocates instead of moving each.
Q_DECLARE_TYPEINFO(Video, Q_RELOCATABLE_TYPE);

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

struct PlaylistVideo
{
    static constexpr const char *kTable = "playlist_videos";
    static constexpr const char *kType = "PlaylistVideo";
    qint64 playlistId = 0;
    qint64 videoId = 0;
    qint64 sortOrder = 0;

    bool operator==(const PlaylistVideo &) const = default;
    QJsonObject toJson() const { return rowToJson(*this); }
    QString toString() const { return rowToString(*this); }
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
    Slot<qint64> rowid{};

    // The required columns as arguments; every other slot absent unless `rest` gives it.
    static PlaylistVideosCompanion insert(qint64 playlistId, qint64 videoId)
    {
        return insert(playlistId, videoId, PlaylistVideosCompanion());
    }
    static PlaylistVideosCompanion insert(qint64 playlistId, qint64 videoId, PlaylistVideosCompanion rest)
    {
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

struct VideoState
{
    static constexpr const char *kTable = "video_states";
    static constexpr const char *kType = "VideoState";
    qint64 videoId = 0;
    bool mirrored = false;
    qint64 rotation = 0;
    double lastSpeed = 0;
    qint64 lastPositionMs = 0;
    std::optional<qint64> abStartMs;
    std::optional<qint64> abEndMs;
    bool metronomeEnabled = false;
    qint64 metronomeBpm = 0;
    qint64 metronomeOffsetMs = 0;
    std::optional<double> defaultSpeed;
    std::optional<QString> updatedAtIso;
    std::optional<QString> lastModifiedBy;

    bool operator==(const VideoState &) const = default;
    QJsonObject toJson() const { return rowToJson(*this); }
    QString toString() const { return rowToString(*this); }
    static std::vector<const char *> primaryKey() { return {"video_id"}; }
    template<typename V>
    static void eachColumn(V &&v)
    {
        v("video_id", &VideoState::videoId, col::ref("videos"));
        v("mirrored", &VideoState::mirrored, col::dflt("0"));
        v("rotation", &VideoState::rotation, col::dflt("0"));
        v("last_speed", &VideoState::lastSpeed, col::dflt("1.0"));
        v("last_position_ms", &VideoState::lastPositionMs, col::dflt("0"));
        v("ab_start_ms", &VideoState::abStartMs);
        v("ab_end_ms", &VideoState::abEndMs);
        v("metronome_enabled", &VideoState::metronomeEnabled, col::dflt("0"));
        v("metronome_bpm", &VideoState::metronomeBpm, col::dflt("120"));
        v("metronome_offset_ms", &VideoState::metronomeOffsetMs, col::dflt("0"));
        v("default_speed", &VideoState::defaultSpeed);
        v("updated_at_iso", &VideoState::updatedAtIso);
        v("last_modified_by", &VideoState::lastModifiedBy);
    }
};
inline size_t qHash(const VideoState &r, size_t seed = 0) { return rowHash(r, seed); }

struct VideoStatesCompanion
{
    using Row = VideoState;
    static constexpr const char *kType = "VideoStatesCompanion";
    Slot<qint64> videoId{};
    Slot<bool> mirrored{};
    Slot<qint64> rotation{};
    Slot<double> lastSpeed{};
    Slot<qint64> lastPositionMs{};
    Slot<qint64> abStartMs{};
    Slot<qint64> abEndMs{};
    Slot<bool> metronomeEnabled{};
    Slot<qint64> metronomeBpm{};
    Slot<qint64> metronomeOffsetMs{};
    Slot<double> defaultSpeed{};
    Slot<QString> updatedAtIso{};
    Slot<QString> lastModifiedBy{};

    // The required columns as arguments; every other slot absent unless `rest` gives it.
    static VideoStatesCompanion insert()
    {
        return insert(VideoStatesCompanion());
    }
    static VideoStatesCompanion insert(VideoStatesCompanion rest)
    {
        return rest;
    }
    bool operator==(const VideoStatesCompanion &) const = default;
    ColumnValues toColumns() const { return companionColumns(*this); }
    QString toString() const { return companionToString(*this); }
    template<typename V>
    static void eachSlot(V &&v)
    {
        v("video_id", &VideoStatesCompanion::videoId);
        v("mirrored", &VideoStatesCompanion::mirrored);
        v("rotation", &VideoStatesCompanion::rotation);
        v("last_speed", &VideoStatesCompanion::lastSpeed);
        v("last_position_ms", &VideoStatesCompanion::lastPositionMs);
        v("ab_start_ms", &VideoStatesCompanion::abStartMs);
        v("ab_end_ms", &VideoStatesCompanion::abEndMs);
        v("metronome_enabled", &VideoStatesCompanion::metronomeEnabled);
        v("metronome_bpm", &VideoStatesCompanion::metronomeBpm);
        v("metronome_offset_ms", &VideoStatesCompanion::metronomeOffsetMs);
        v("default_speed", &VideoStatesCompanion::defaultSpeed);
        v("updated_at_iso", &VideoStatesCompanion::updatedAtIso);
        v("last_modified_by", &VideoStatesCompanion::lastModifiedBy);
    }
};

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

struct PracticeDay
{
    static constexpr const char *kTable = "practice_days";
    static constexpr const char *kType = "PracticeDay";
    QDateTime date;
    qint64 totalSeconds = 0;
    bool goalReached = false;

    bool operator==(const PracticeDay &) const = default;
    QJsonObject toJson() const { return rowToJson(*this); }
    QString toString() const { return rowToString(*this); }
    static std::vector<const char *> primaryKey() { return {"date"}; }
    template<typename V>
    static void eachColumn(V &&v)
    {
        v("date", &PracticeDay::date);
        v("total_seconds", &PracticeDay::totalSeconds, col::dflt("0"));
        v("goal_reached", &PracticeDay::goalReached, col::dflt("0"));
    }
};
inline size_t qHash(const PracticeDay &r, size_t seed = 0) { return rowHash(r, seed); }

struct PracticeDaysCompanion
{
    using Row = PracticeDay;
    static constexpr const char *kType = "PracticeDaysCompanion";
    Slot<QDateTime> date{};
    Slot<qint64> totalSeconds{};
    Slot<bool> goalReached{};
    Slot<qint64> rowid{};

    // The required columns as arguments; every other slot absent unless `rest` gives it.
    static PracticeDaysCompanion insert(const QDateTime &date)
    {
        return insert(date, PracticeDaysCompanion());
    }
    static PracticeDaysCompanion insert(const QDateTime &date, PracticeDaysCompanion rest)
    {
        rest.date = date;
        return rest;
    }
    bool operator==(const PracticeDaysCompanion &) const = default;
    ColumnValues toColumns() const { return companionColumns(*this); }
    QString toString() const { return companionToString(*this); }
    template<typename V>
    static void eachSlot(V &&v)
    {
        v("date", &PracticeDaysCompanion::date);
        v("total_seconds", &PracticeDaysCompanion::totalSeconds);
        v("goal_reached", &PracticeDaysCompanion::goalReached);
        v("rowid", &PracticeDaysCompanion::rowid);
    }
};

struct AppSetting
{
    static constexpr const char *kTable = "app_settings";
    static constexpr const char *kType = "AppSetting";
    QString key;
    QString value;

    bool operator==(const AppSetting &) const = default;
    QJsonObject toJson() const { return rowToJson(*this); }
    QString toString() const { return rowToString(*this); }
    static std::vector<const char *> primaryKey() { return {"key"}; }
    template<typename V>
    static void eachColumn(V &&v)
    {
        v("key", &AppSetting::key);
        v("value", &AppSetting::value);
    }
};
inline size_t qHash(const AppSetting &r, size_t seed = 0) { return rowHash(r, seed); }

struct AppSettingsCompanion
{
    using Row = AppSetting;
    static constexpr const char *kType = "AppSettingsCompanion";
    Slot<QString> key{};
    Slot<QString> value{};
    Slot<qint64> rowid{};

    // The required columns as arguments; every other slot absent unless `rest` gives it.
    static AppSettingsCompanion insert(const QString &key, const QString &value)
    {
        return insert(key, value, AppSettingsCompanion());
    }
    static AppSettingsCompanion insert(const QString &key, const QString &value, AppSettingsCompanion rest)
    {
        rest.key = key;
        rest.value = value;
        return rest;
    }
    bool operator==(const AppSettingsCompanion &) const = default;
    ColumnValues toColumns() const { return companionColumns(*this); }
    QString toString() const { return companionToString(*this); }
    template<typename V>
    static void eachSlot(V &&v)
    {
        v("key", &AppSettingsCompanion::key);
        v("value", &AppSettingsCompanion::value);
        v("rowid", &AppSettingsCompanion::rowid);
    }
};

struct VideoNote
{
    static constexpr const char *kTable = "video_notes";
    static constexpr const char *kType = "VideoNote";
    qint64 id = 0;
    qint64 videoId = 0;
    qint64 positionMs = 0;
    QString body;
    QDateTime createdAt;
    std::optional<QString> cloudNoteId;
    std::optional<QString> updatedAtIso;
    std::optional<QString> lastModifiedBy;

    bool operator==(const VideoNote &) const = default;
    QJsonObject toJson() const { return rowToJson(*this); }
    QString toString() const { return rowToString(*this); }
    static std::vector<const char *> primaryKey() { return {}; }
    template<typename V>
    static void eachColumn(V &&v)
    {
        v("id", &VideoNote::id, col::autoKey());
        v("video_id", &VideoNote::videoId, col::ref("videos"));
        v("position_ms", &VideoNote::positionMs, col::dflt("0"));
        v("body", &VideoNote::body);
        v("created_at", &VideoNote::createdAt, col::now());
        v("cloud_note_id", &VideoNote::cloudNoteId);
        v("updated_at_iso", &VideoNote::updatedAtIso);
        v("last_modified_by", &VideoNote::lastModifiedBy);
    }
};
inline size_t qHash(const VideoNote &r, size_t seed = 0) { return rowHash(r, seed); }

struct VideoNotesCompanion
{
    using Row = VideoNote;
    static constexpr const char *kType = "VideoNotesCompanion";
    Slot<qint64> id{};
    Slot<qint64> videoId{};
    Slot<qint64> positionMs{};
    Slot<QString> body{};
    Slot<QDateTime> createdAt{};
    Slot<QString> cloudNoteId{};
    Slot<QString> updatedAtIso{};
    Slot<QString> lastModifiedBy{};

    // The required columns as arguments; every other slot absent unless `rest` gives it.
    static VideoNotesCompanion insert(qint64 videoId, const QString &body)
    {
        return insert(videoId, body, VideoNotesCompanion());
    }
    static VideoNotesCompanion insert(qint64 videoId, const QString &body, VideoNotesCompanion rest)
    {
        rest.videoId = videoId;
        rest.body = body;
        return rest;
    }
    bool operator==(const VideoNotesCompanion &) const = default;
    ColumnValues toColumns() const { return companionColumns(*this); }
    QString toString() const { return companionToString(*this); }
    template<typename V>
    static void eachSlot(V &&v)
    {
        v("id", &VideoNotesCompanion::id);
        v("video_id", &VideoNotesCompanion::videoId);
        v("position_ms", &VideoNotesCompanion::positionMs);
        v("body", &VideoNotesCompanion::body);
        v("created_at", &VideoNotesCompanion::createdAt);
        v("cloud_note_id", &VideoNotesCompanion::cloudNoteId);
        v("updated_at_iso", &VideoNotesCompanion::updatedAtIso);
        v("last_modified_by", &VideoNotesCompanion::lastModifiedBy);
    }
};

struct ProfileSetting
{
    static constexpr const char *kTable = "profile_settings";
    static constexpr const char *kType = "ProfileSetting";
    qint64 profileId = 0;
    QString key;
    QString value;
    QString scope;
    std::optional<QString> updatedAtIso;
    std::optional<QString> lastModifiedBy;

    bool operator==(const ProfileSetting &) const = default;
    QJsonObject toJson() const { return rowToJson(*this); }
    QString toString() const { return rowToString(*this); }
    static std::vector<const char *> primaryKey() { return {"profile_id", "key"}; }
    template<typename V>
    static void eachColumn(V &&v)
    {
        v("profile_id", &ProfileSetting::profileId, col::ref("profiles"));
        v("key", &ProfileSetting::key);
        v("value", &ProfileSetting::value);
        v("scope", &ProfileSetting::scope, col::dflt("'free'"));
        v("updated_at_iso", &ProfileSetting::updatedAtIso);
        v("last_modified_by", &ProfileSetting::lastModifiedBy);
    }
};
inline size_t qHash(const ProfileSetting &r, size_t seed = 0) { return rowHash(r, seed); }

struct ProfileSettingsCompanion
{
    using Row = ProfileSetting;
    static constexpr const char *kType = "ProfileSettingsCompanion";
    Slot<qint64> profileId{};
    Slot<QString> key{};
    Slot<QString> value{};
    Slot<QString> scope{};
    Slot<QString> updatedAtIso{};
    Slot<QString> lastModifiedBy{};
    Slot<qint64> rowid{};

    // The required columns as arguments; every other slot absent unless `rest` gives it.
    static ProfileSettingsCompanion insert(qint64 profileId, const QString &key, const QString &value)
    {
        return insert(profileId, key, value, ProfileSettingsCompanion());
    }
    static ProfileSettingsCompanion insert(qint64 profileId, const QString &key, const QString &value, ProfileSettingsCompanion rest)
    {
        rest.profileId = profileId;
        rest.key = key;
        rest.value = value;
        return rest;
    }
    bool operator==(const ProfileSettingsCompanion &) const = default;
    ColumnValues toColumns() const { return companionColumns(*this); }
    QString toString() const { return companionToString(*this); }
    template<typename V>
    static void eachSlot(V &&v)
    {
        v("profile_id", &ProfileSettingsCompanion::profileId);
        v("key", &ProfileSettingsCompanion::key);
        v("value", &ProfileSettingsCompanion::value);
        v("scope", &ProfileSettingsCompanion::scope);
        v("updated_at_iso", &ProfileSettingsCompanion::updatedAtIso);
        v("last_modified_by", &ProfileSettingsCompanion::lastModifiedBy);
        v("rowid", &ProfileSettingsCompanion::rowid);
    }
};

struct SurveyResponse
{
    static constexpr const char *kTable = "survey_responses";
    static constexpr const char *kType = "SurveyResponse";
    qint64 id = 0;
    qint64 profileId = 0;
    QString answer;
    QDateTime answeredAt;

    bool operator==(const SurveyResponse &) const = default;
    QJsonObject toJson() const { return rowToJson(*this); }
    QString toString() const { return rowToString(*this); }
    static std::vector<const char *> primaryKey() { return {}; }
    template<typename V>
    static void eachColumn(V &&v)
    {
        v("id", &SurveyResponse::id, col::autoKey());
        v("profile_id", &SurveyResponse::profileId, col::ref("profiles"));
        v("answer", &SurveyResponse::answer);
        v("answered_at", &SurveyResponse::answeredAt, col::now());
    }
};
inline size_t qHash(const SurveyResponse &r, size_t seed = 0) { return rowHash(r, seed); }

struct SurveyResponsesCompanion
{
    using Row = SurveyResponse;
    static constexpr const char *kType = "SurveyResponsesCompanion";
    Slot<qint64> id{};
    Slot<qint64> profileId{};
    Slot<QString> answer{};
    Slot<QDateTime> answeredAt{};

    // The required columns as arguments; every other slot absent unless `rest` gives it.
    static SurveyResponsesCompanion insert(qint64 profileId, const QString &answer)
    {
        return insert(profileId, answer, SurveyResponsesCompanion());
    }
    static SurveyResponsesCompanion insert(qint64 profileId, const QString &answer, SurveyResponsesCompanion rest)
    {
        rest.profileId = profileId;
        rest.answer = answer;
        return rest;
    }
    bool operator==(const SurveyResponsesCompanion &) const = default;
    ColumnValues toColumns() const { return companionColumns(*this); }
    QString toString() const { return companionToString(*this); }
    template<typename V>
    static void eachSlot(V &&v)
    {
        v("id", &SurveyResponsesCompanion::id);
        v("profile_id", &SurveyResponsesCompanion::profileId);
        v("answer", &SurveyResponsesCompanion::answer);
        v("answered_at", &SurveyResponsesCompanion::answeredAt);
    }
};

struct Share
{
    static constexpr const char *kTable = "shares";
    static constexpr const char *kType = "Share";
    qint64 id = 0;
    qint64 profileId = 0;
    QString token;
    std::optional<QString> passphraseHash;
    qint64 deviceLimit = 0;
    QDateTime createdAt;
    std::optional<QDateTime> revokedAt;

    bool operator==(const Share &) const = default;
    QJsonObject toJson() const { return rowToJson(*this); }
    QString toString() const { return rowToString(*this); }
    static std::vector<const char *> primaryKey() { return {}; }
    template<typename V>
    static void eachColumn(V &&v)
    {
        v("id", &Share::id, col::autoKey());
        v("profile_id", &Share::profileId, col::ref("profiles"));
        v("token", &Share::token, col::unique());
        v("passphrase_hash", &Share::passphraseHash);
        v("device_limit", &Share::deviceLimit, col::dflt("1"));
        v("created_at", &Share::createdAt, col::now());
        v("revoked_at", &Share::revokedAt);
    }
};
inline size_t qHash(const Share &r, size_t seed = 0) { return rowHash(r, seed); }

