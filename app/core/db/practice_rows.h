/*
 * Describes the rows of three practice tables as plain records and pairs each with a companion
 * that carries just the columns a write should touch. A record comes out of a select with its
 * fields filled; a companion goes into an insert, upsert or update of SqlSession, where the slots
 * marked as given become bound values. eachColumn and eachSlot tie column names to members, so a
 * new column needs the field, the slot and an entry in both lists. Row and companion types find
 * each other through the Row alias.
 */
#pragma once

// What practice leaves behind: a video's player state, its time notes, and the practised days.
// Records and their write companions, as rows.h describes them.

#include "schema.h"

#include <QDateTime>
#include <QString>

#include <optional>
#include <vector>

// One row per video at most, since video_id alone is the key. Saving the state again therefore has
// to be an update or an upsert; a second plain insert for the same video fails on the key.
struct VideoState
{
    // tablesWokenBy in query.cpp spells this name out in its rules, as a child of "videos".
    // Renaming the table here alone would leave queries on it asleep when a video is deleted.
    static constexpr const char *kTable = "video_states";
    static constexpr const char *kType = "VideoState";
    qint64 videoId = 0;
    bool mirrored = false;
    qint64 rotation = 0;
    // The zero is just the C++ starting value. A row inserted without last_speed takes the column
    // default 1.0, and one without metronome_bpm takes 120, so a default-constructed VideoState
    // does not equal a freshly inserted row.
    double lastSpeed = 0;
    qint64 lastPositionMs = 0;
    // Each end of the range is optional by itself, so a reader must handle a start without an end
    // and the reverse. Position 0 is a real value and differs from none.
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
// Equality compares every field, and QSet and QHash need equal records to hash alike, so the hash
// may depend on nothing that the comparison ignores.
inline size_t qHash(const VideoState &r, size_t seed = 0) { return rowHash(r, seed); }

// An absent slot is left out of the statement, which is not the same as writing zero or false: an
// insert then uses the column default, and an update keeps what the row holds.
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
    // No argument is demanded, not even the video, so a caller who means a certain video must set
    // videoId in `rest`. The row is also bound to videos by the reference on that column.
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
        // The position of each slot is its bit in the statement cache key of
        // SqlSession::insertCompanion. With video_id (bit 0) and last_speed (bit 3) given, the
        // mask is 1 + 8 = 9, and the key is 9 << 3 = 72 for a plain insert or 73 for an upsert.
        // The shift by 3 leaves room for 61 slots.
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

// A video can have any number of notes, even several at one position, because only id identifies a
// note.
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
    // Empty because id is declared as the automatic key in eachColumn. An upsert whose table
    // definition has no key list takes the first column as conflict target, so id must stay first.
    static std::vector<const char *> primaryKey() { return {}; }
    template<typename V>
    static void eachColumn(V &&v)
    {
        v("id", &VideoNote::id, col::autoKey());
        v("video_id", &VideoNote::videoId, col::ref("videos"));
        v("position_ms", &VideoNote::positionMs, col::dflt("0"));
        v("body", &VideoNote::body);
        // Left out of an insert, the creation time comes from the database default and not from
        // the record's invalid QDateTime.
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
        // Assigned after `rest` came in, so the arguments win if the caller also filled these two
        // slots.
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
        // Arguments are bound in the order of this list, so the column names of the generated
        // statement must come out in the same order or values land in the wrong columns.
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

// Holds a running total for one date, along with whether the goal was met. The flag is stored
// separately and is not computed from totalSeconds here.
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
    // The full QDateTime is the key and nothing here cuts off the time of day. Callers must pass
    // the same moment for the same day, or the day gets a second row.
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
    // With date and totalSeconds = 600 given, an upsert inserts the day or, if it exists, sets
    // total_seconds to 600. It replaces the total and does not add to it; goal_reached stays as it
    // was because its slot is absent.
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
        // Has no counterpart among the fields of PracticeDay: it names SQLite's implicit row
        // number, so it can be written but never shows up in a record read back.
        v("rowid", &PracticeDaysCompanion::rowid);
    }
};
