/*
 * Describes two settings tables, each as a row record and a companion for writes. The column lists
 * drive everything else: the shared templates build the table definition from them, read rows by
 * position and produce JSON, text and hashes. A companion's slots must therefore follow the same
 * order as its row's columns, with `rowid` last because it has no declared column. Reordering one
 * list without the other makes validateIntegrity refuse the write.
 */
#pragma once

// Settings rows: the device-wide ones and those of one profile.
// Records and their write companions, as rows.h describes them.

#include "schema.h"

#include <QString>

#include <optional>
#include <vector>

struct AppSetting
{
    static constexpr const char *kTable = "app_settings";
    static constexpr const char *kType = "AppSetting";
    QString key;
    QString value;

    bool operator==(const AppSetting &) const = default;
    QJsonObject toJson() const { return rowToJson(*this); }
    QString toString() const { return rowToString(*this); }
    // A text key is no row id, so validateIntegrity reports it as required when an insert leaves
    // it out.
    static std::vector<const char *> primaryKey() { return {"key"}; }
    template<typename V>
    static void eachColumn(V &&v)
    {
        v("key", &AppSetting::key);
        v("value", &AppSetting::value);
    }
};
// Hashes the same fields that operator== compares, so equal rows get equal hashes.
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
    // `rest` is a copy, and the named arguments overwrite whatever it holds in their slots.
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

struct ProfileSetting
{
    static constexpr const char *kTable = "profile_settings";
    static constexpr const char *kType = "ProfileSetting";
    qint64 profileId = 0;
    QString key;
    QString value;
    QString scope;
    // Being optional is what makes a column nullable: tableDefOf derives NULL or NOT NULL from the
    // field's type.
    std::optional<QString> updatedAtIso;
    std::optional<QString> lastModifiedBy;

    bool operator==(const ProfileSetting &) const = default;
    QJsonObject toJson() const { return rowToJson(*this); }
    QString toString() const { return rowToString(*this); }
    // The same key may appear once per profile. The names are SQL names, not field names, since
    // they go into the DDL as they are.
    static std::vector<const char *> primaryKey() { return {"profile_id", "key"}; }
    template<typename V>
    static void eachColumn(V &&v)
    {
        // Deleting a profile deletes its settings too, through the ON DELETE CASCADE that a
        // reference brings, provided SQLite's foreign keys are switched on.
        v("profile_id", &ProfileSetting::profileId, col::ref("profiles"));
        v("key", &ProfileSetting::key);
        v("value", &ProfileSetting::value);
        // The inner quotes belong to the SQL literal; without them the default would not be a
        // string.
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
    // May stay absent on insert, as the column has a default, but giving it null is a fault
    // because the column is NOT NULL.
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
    // Absent slots are left out: insert(3, "a", "b") yields just profile_id, key and value, so the
    // database fills in scope as 'free' and the last two columns as NULL.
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
        // Must stay last: validateIntegrity pairs slots with columns by index and skips the one
        // past the six declared columns.
        v("rowid", &ProfileSettingsCompanion::rowid);
    }
};
