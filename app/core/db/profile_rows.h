/*
 * Describes a profile and two kinds of rows that hang on it by profile_id, with companions for
 * writing profiles and survey answers. Selects fill the records by column; SqlSession takes the
 * companions and writes the slots that are given. The profile has to exist before its answers and
 * shares can refer to it, and deleting it is treated as deleting them too when watched queries are
 * woken.
 */
#pragma once

// Rows owned by a profile outside the library: the profile itself, its survey answers and its shares.
// Records and their write companions, as rows.h describes them.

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
    // Wider than a colour needs in unsigned form, because an opaque ARGB value exceeds the signed
    // 32-bit range: kSeedProfileColor, 0xFFFF9C2A, is 4294941738 and would turn negative in a
    // qint32.
    qint64 color = 0;
    QString emoji;
    qint64 sortOrder = 0;
    QDateTime createdAt;
    // Null until a value is written, so code that matches profiles by this id must expect rows
    // without one. The local id stays the key in either case.
    std::optional<QString> cloudProfileId;
    std::optional<QString> updatedAtIso;
    std::optional<QString> lastModifiedBy;

    bool operator==(const Profile &) const = default;
    QJsonObject toJson() const { return rowToJson(*this); }
    QString toString() const { return rowToString(*this); }
    // The key is id, declared through autoKey, so an upsert falls back to the first column.
    // Putting another column ahead of id would change which conflict it resolves.
    static std::vector<const char *> primaryKey() { return {}; }
    template<typename V>
    static void eachColumn(V &&v)
    {
        v("id", &Profile::id, col::autoKey());
        v("name", &Profile::name);
        v("color", &Profile::color);
        // The default is SQL text, hence the single quotes inside the C++ string; without them
        // SQLite would not read it as a string literal. Numeric defaults need no such quotes.
        v("emoji", &Profile::emoji, col::dflt("'🎵'"));
        v("sort_order", &Profile::sortOrder, col::dflt("0"));
        v("created_at", &Profile::createdAt, col::now());
        v("cloud_profile_id", &Profile::cloudProfileId);
        v("updated_at_iso", &Profile::updatedAtIso);
        v("last_modified_by", &Profile::lastModifiedBy);
    }
};
inline size_t qHash(const Profile &r, size_t seed = 0) { return rowHash(r, seed); }

// For an update, fill just the slots to change: with only `name` given, the statement sets name
// and leaves colour, emoji and order untouched.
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
    // Name and colour have no column default, so they are arguments. The id is best left absent on
    // a new profile, letting the database assign it; SqlSession::insert returns the assigned
    // number.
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

// Nothing makes profile_id unique, so one profile may have several answers; answeredAt and id are
// what tell them apart.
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
        // This reference is mirrored by hand in the rules of tablesWokenBy, which is how deleting
        // a profile also wakes queries on survey_responses. A changed reference needs a changed
        // rule.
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
        // The profile passed as argument replaces any profileId already in `rest`, so a companion
        // can be reused for another profile.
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

// Belongs to one profile and is found either by id or by token, both of which are unique.
struct Share
{
    static constexpr const char *kTable = "shares";
    static constexpr const char *kType = "Share";
    qint64 id = 0;
    qint64 profileId = 0;
    QString token;
    // None means no hash is stored, which differs from an empty string; test for presence before
    // comparing.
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
        // A plain insert with a token already in use fails. An upsert does too, since its conflict
        // target is id and not token, while insert-or-replace would delete the row that held the
        // token.
        v("token", &Share::token, col::unique());
        v("passphrase_hash", &Share::passphraseHash);
        // A row written without a limit gets 1, whereas a default-constructed Share holds 0.
        v("device_limit", &Share::deviceLimit, col::dflt("1"));
        v("created_at", &Share::createdAt, col::now());
        // Null as long as no revocation time was written, so a share can be marked as revoked and
        // still keep its row and its token.
        v("revoked_at", &Share::revokedAt);
    }
};
inline size_t qHash(const Share &r, size_t seed = 0) { return rowHash(r, seed); }
