#pragma once

#include "core/db/app_database.h"
#include "core/db/rows.h"

#include <QFuture>
#include <QObject>

#include <functional>
#include <optional>

class ActiveProfileState;
class SettingsRepository;

// Where saved profiles and their Unsorted playlist go for the cloud (the sync's
// push service once it exists).
class ProfilePushSink
{
public:
    virtual ~ProfilePushSink() = default;
    virtual void pushProfileUpsert(const Profile &profile) = 0;
    virtual void pushPlaylistUpsert(const Playlist &playlist) = 0;
};

// What the add/edit dialog saves. UI thread; the futures finish on the UI thread
// when `context` is given to then().
struct ProfileDraft
{
    std::optional<qint64> id; // none: a new profile
    QString name;             // trimmed before saving
    qint64 color = 0;
    QString avatar;
};

enum class ProfileSaveResult { saved, nameMissing, failed };

// Creates (with its Unsorted playlist) or updates name, colour and avatar only,
// then pushes what was written (not awaited). A blank name saves nothing.
// `done` runs on `context`'s thread; before a failed one, `failure` gets the database's text.
void saveProfile(QObject *context, AppDatabase &db, ProfilePushSink *push, ProfileDraft draft,
                 std::function<void(ProfileSaveResult)> done, std::function<void(const DbError &)> failure = {});

// Deletes the profile with its playlists; clears the active id and the stored one
// when they name it. `done` runs on `context`'s thread with whether it was deleted.
void deleteProfileOnDevice(QObject *context, AppDatabase &db, SettingsRepository &settings,
                           ActiveProfileState &active, qint64 id, std::function<void(const DbStatus &)> done);

// A tap on a card: active at once, then stored; `stored` runs once the store finished.
void chooseProfile(QObject *context, ActiveProfileState &active, SettingsRepository &settings, qint64 id,
                   std::function<void()> stored);
