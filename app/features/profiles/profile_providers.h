#pragma once

#include "core/db/app_database.h"
#include "core/db/rows.h"
#include "core/scope/scope.h"

#include <QHash>
#include <QList>
#include <QObject>

#include <memory>
#include <optional>

// Profile state of one account's scope. UI thread.

// The id of the profile in use; none until someone chooses or restores one.
class ActiveProfileState : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    std::optional<qint64> value() const { return m_value; }
    void set(std::optional<qint64> id);
Q_SIGNALS:
    void changed(std::optional<qint64> id);

private:
    std::optional<qint64> m_value;
};

// Every profile by sort order, again whenever the table changes.
class AllProfiles : public QObject
{
    Q_OBJECT
public:
    explicit AllProfiles(AppDatabase &db, QObject *parent = nullptr);
    ~AllProfiles() override;
    bool hasValue() const { return m_hasValue; }
    const QList<Profile> &value() const { return m_value; }
    // The last read's failure; none once a read succeeds again.
    const std::optional<QString> &error() const { return m_error; }
Q_SIGNALS:
    void changed(const QList<Profile> &profiles);
    void failed(const QString &error);

private:
    std::unique_ptr<QueryWatch<QList<Profile>>> m_watch;
    QList<Profile> m_value;
    bool m_hasValue = false;
    std::optional<QString> m_error;
};

// The active profile's row: none without an active id or before the list came;
// the first profile when the id names none that exists; none for no profiles.
class ActiveProfileData : public QObject
{
    Q_OBJECT
public:
    ActiveProfileData(ActiveProfileState &active, AllProfiles &profiles, QObject *parent = nullptr);
    const std::optional<Profile> &value() const { return m_value; }
    static std::optional<Profile> pick(std::optional<qint64> activeId, const QList<Profile> *profiles);
Q_SIGNALS:
    void changed(const std::optional<Profile> &profile);

private:
    void recompute();

    ActiveProfileState &m_active;
    AllProfiles &m_profiles;
    std::optional<Profile> m_value;
};

// Profile id -> number of its playlist entries (a video in two playlists counts
// twice); a profile without playlists has no key.
class ProfileVideoCounts : public QObject
{
    Q_OBJECT
public:
    explicit ProfileVideoCounts(AppDatabase &db, QObject *parent = nullptr);
    ~ProfileVideoCounts() override;
    bool hasValue() const { return m_hasValue; }
    const QHash<qint64, int> &value() const { return m_value; }
Q_SIGNALS:
    void changed(const QHash<qint64, int> &counts);

private:
    std::unique_ptr<QueryWatch<QList<QVariantMap>>> m_watch;
    QHash<qint64, int> m_value;
    bool m_hasValue = false;
};

inline const Provider<ActiveProfileState> activeProfileProvider{
    [](Scope &) { return std::make_unique<ActiveProfileState>(); }};
inline const Provider<AllProfiles> allProfilesProvider{
    [](Scope &s) { return std::make_unique<AllProfiles>(s.get(appDatabaseProvider)); }};
inline const Provider<ActiveProfileData> activeProfileDataProvider{[](Scope &s) {
    return std::make_unique<ActiveProfileData>(s.get(activeProfileProvider), s.get(allProfilesProvider));
}};
inline const Provider<ProfileVideoCounts> profileVideoCountsProvider{
    [](Scope &s) { return std::make_unique<ProfileVideoCounts>(s.get(appDatabaseProvider)); }};
