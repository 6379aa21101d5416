/*
 * Pairs each row type with the column names that queries against it use. A table object hands its
 * alias to Table, which looks up the definition for the row type; the Column members are then
 * filled in through column(), one after the other.
 */
#pragma once

// One table object per declared table: its definition, one column object per
// column (named after the row field) and a copy under another name (alias).

#include "rows.h"

// Row and Companion let generic code get from a table type to its row and companion types. The
// definition is looked up by RowT alone, so an alias changes nothing about it.
template<typename RowT, typename CompanionT>
class Table : public TableBase
{
public:
    using Row = RowT;
    using Companion = CompanionT;

protected:
    // Protected, so a table is made through a derived class that declares its columns.
    explicit Table(QString alias) : TableBase(&tableDefOf<RowT>(), std::move(alias)) {}
};

// Sets the pattern for the classes below. The base is constructed before the members, so
// definition and alias have been passed on when the column() calls run, in the order written. The
// compiler does not check the strings, so a renamed column has to be changed here by hand.
class ProfilesTable : public Table<Profile, ProfilesCompanion>
{
public:
    explicit ProfilesTable(QString alias = {}) : Table(std::move(alias)) {}
    // Makes a new table instead of copying this one, so the column members are created afresh for
    // the alias. A query can then name the table twice, say with as("a") and as("b").
    ProfilesTable as(const QString &alias) const { return ProfilesTable(alias); }
    Column id = column("id");
    Column name = column("name");
    Column color = column("color");
    Column emoji = column("emoji");
    Column sortOrder = column("sort_order");
    Column createdAt = column("created_at");
    Column cloudProfileId = column("cloud_profile_id");
    Column updatedAtIso = column("updated_at_iso");
    Column lastModifiedBy = column("last_modified_by");
};

// Shares id, name, color, sort_order, created_at, updated_at_iso and last_modified_by with
// ProfilesTable, so a join of the two is ambiguous unless these names are qualified.
class PlaylistsTable : public Table<Playlist, PlaylistsCompanion>
{
public:
    explicit PlaylistsTable(QString alias = {}) : Table(std::move(alias)) {}
    PlaylistsTable as(const QString &alias) const { return PlaylistsTable(alias); }
    Column id = column("id");
    Column profileId = column("profile_id");
    Column name = column("name");
    Column color = column("color");
    Column sortOrder = column("sort_order");
    Column isUncategorized = column("is_uncategorized");
    Column loopChecked = column("loop_checked");
    Column createdAt = column("created_at");
    // Separate from updatedAtIso below, so take care which one a query sorts or filters by.
    Column updatedAt = column("updated_at");
    Column cloudPlaylistId = column("cloud_playlist_id");
    Column updatedAtIso = column("updated_at_iso");
    Column lastModifiedBy = column("last_modified_by");
};

// Has four update columns: updatedAt, updatedAtIso, favoriteUpdatedAt and titleUpdatedAt. They are
// separate names in SQL, so a comparison on one does not test the others.
class VideosTable : public Table<Video, VideosCompanion>
{
public:
    explicit VideosTable(QString alias = {}) : Table(std::move(alias)) {}
    VideosTable as(const QString &alias) const { return VideosTable(alias); }
    Column id = column("id");
    Column title = column("title");
    Column kind = column("kind");
    Column filePath = column("file_path");
    Column cloudBytes = column("cloud_bytes");
    Column cloudLightBytes = column("cloud_light_bytes");
    Column localQuality = column("local_quality");
    Column youtubeId = column("youtube_id");
    Column thumbnailPath = column("thumbnail_path");
    Column durationMs = column("duration_ms");
    Column contentHash = column("content_hash");
    Column isFavorite = column("is_favorite");
    Column createdAt = column("created_at");
    Column updatedAt = column("updated_at");
    Column cloudVideoId = column("cloud_video_id");
    Column syncState = column("sync_state");
    Column updatedAtIso = column("updated_at_iso");
    Column lastModifiedBy = column("last_modified_by");
    Column favoriteUpdatedAt = column("favorite_updated_at");
    Column titleUpdatedAt = column("title_updated_at");
};

// Has no id column, so a row is addressed through playlistId and videoId. It also lacks
// updated_at_iso and last_modified_by, which code shared between tables must not take for granted.
class PlaylistVideosTable : public Table<PlaylistVideo, PlaylistVideosCompanion>
{
public:
    explicit PlaylistVideosTable(QString alias = {}) : Table(std::move(alias)) {}
    PlaylistVideosTable as(const QString &alias) const { return PlaylistVideosTable(alias); }
    Column playlistId = column("playlist_id");
    Column videoId = column("video_id");
    Column sortOrder = column("sort_order");
};

// No id here either: rows are reached by videoId.
class VideoStatesTable : public Table<VideoState, VideoStatesCompanion>
{
public:
    explicit VideoStatesTable(QString alias = {}) : Table(std::move(alias)) {}
    VideoStatesTable as(const QString &alias) const { return VideoStatesTable(alias); }
    Column videoId = column("video_id");
    Column mirrored = column("mirrored");
    Column rotation = column("rotation");
    Column lastSpeed = column("last_speed");
    Column lastPositionMs = column("last_position_ms");
    Column abStartMs = column("ab_start_ms");
    Column abEndMs = column("ab_end_ms");
    Column metronomeEnabled = column("metronome_enabled");
    Column metronomeBpm = column("metronome_bpm");
    Column metronomeOffsetMs = column("metronome_offset_ms");
    Column defaultSpeed = column("default_speed");
    Column updatedAtIso = column("updated_at_iso");
    Column lastModifiedBy = column("last_modified_by");
};

// Companion is void, so generic code that creates a Companion object does not compile for this
// table.
class BookmarksTable : public Table<Bookmark, void>
{
public:
    explicit BookmarksTable(QString alias = {}) : Table(std::move(alias)) {}
    BookmarksTable as(const QString &alias) const { return BookmarksTable(alias); }
    Column id = column("id");
    Column title = column("title");
    Column url = column("url");
    Column sortOrder = column("sort_order");
    Column createdAt = column("created_at");
};

// Rows are reached by date, as there is no id column.
class PracticeDaysTable : public Table<PracticeDay, PracticeDaysCompanion>
{
public:
    explicit PracticeDaysTable(QString alias = {}) : Table(std::move(alias)) {}
    PracticeDaysTable as(const QString &alias) const { return PracticeDaysTable(alias); }
    Column date = column("date");
    Column totalSeconds = column("total_seconds");
    Column goalReached = column("goal_reached");
};

// Key and value only, without a profile column; ProfileSettingsTable below has one.
class AppSettingsTable : public Table<AppSetting, AppSettingsCompanion>
{
public:
    explicit AppSettingsTable(QString alias = {}) : Table(std::move(alias)) {}
    AppSettingsTable as(const QString &alias) const { return AppSettingsTable(alias); }
    Column key = column("key");
    Column value = column("value");
};

// id and cloudNoteId are separate columns, so a lookup must use the one its value came from.
class VideoNotesTable : public Table<VideoNote, VideoNotesCompanion>
{
public:
    explicit VideoNotesTable(QString alias = {}) : Table(std::move(alias)) {}
    VideoNotesTable as(const QString &alias) const { return VideoNotesTable(alias); }
    Column id = column("id");
    Column videoId = column("video_id");
    Column positionMs = column("position_ms");
    Column body = column("body");
    Column createdAt = column("created_at");
    Column cloudNoteId = column("cloud_note_id");
    Column updatedAtIso = column("updated_at_iso");
    Column lastModifiedBy = column("last_modified_by");
};

// A key comes with a profileId and a scope here. Filtering by key alone does not limit a query to
// one profile, so name profileId as well.
class ProfileSettingsTable : public Table<ProfileSetting, ProfileSettingsCompanion>
{
public:
    explicit ProfileSettingsTable(QString alias = {}) : Table(std::move(alias)) {}
    ProfileSettingsTable as(const QString &alias) const { return ProfileSettingsTable(alias); }
    Column profileId = column("profile_id");
    Column key = column("key");
    Column value = column("value");
    Column scope = column("scope");
    Column updatedAtIso = column("updated_at_iso");
    Column lastModifiedBy = column("last_modified_by");
};

// Like PlaylistVideosTable, lacks updated_at_iso and last_modified_by.
class SurveyResponsesTable : public Table<SurveyResponse, SurveyResponsesCompanion>
{
public:
    explicit SurveyResponsesTable(QString alias = {}) : Table(std::move(alias)) {}
    SurveyResponsesTable as(const QString &alias) const { return SurveyResponsesTable(alias); }
    Column id = column("id");
    Column profileId = column("profile_id");
    Column answer = column("answer");
    Column answeredAt = column("answered_at");
};

// Companion is void as in BookmarksTable, with the same limit on generic code.
class SharesTable : public Table<Share, void>
{
public:
    explicit SharesTable(QString alias = {}) : Table(std::move(alias)) {}
    SharesTable as(const QString &alias) const { return SharesTable(alias); }
    Column id = column("id");
    Column profileId = column("profile_id");
    Column token = column("token");
    Column passphraseHash = column("passphrase_hash");
    Column deviceLimit = column("device_limit");
    Column createdAt = column("created_at");
    Column revokedAt = column("revoked_at");
};
