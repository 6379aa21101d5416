/*
 * Runs profile changes as chains of database futures, where each step starts once the one before
 * has finished. Saving writes the draft, reads the row back and pushes it; deleting and choosing
 * keep the active id in memory and the stored one in step. Steps bound to `context` are dropped
 * when it is destroyed, and `done` with them. The database, settings and active state are held by
 * reference and must outlive the chain.
 */
#include "profile_actions.h"

#include "features/profiles/profile_providers.h"

#include "core/log.h"
#include "features/settings/model/settings_repository.h"

#include <QPointer>

namespace {
constexpr char kProfileActionsLogTag[] = "Profiles";

// Reads back what was saved and pushes it; a new profile's Unsorted playlist too.
void pushSaved(QObject *context, AppDatabase &db, ProfilePushSink *push, qint64 id, bool created,
               std::function<void(ProfileSaveResult)> done)
{
    const ProfilesTable profiles = db.profiles();
    const PlaylistsTable playlists = db.playlists();
    db.getSingle(Select(profiles).where(profiles.id.eq(id)))
        .then(context, [context, &db, push, id, created, playlists, done](const DbResult<std::optional<Profile>> &row) {
            // The write has already succeeded, so a missing sink or a failed read back skips the
            // push and the result is still `saved`.
            if (push && row.ok() && row.value())
                push->pushProfileUpsert(*row.value());
            if (!created)
                return done(ProfileSaveResult::saved);
            // Starts after the profile's push, so the sink gets the profile before the playlist
            // that belongs to it. If several playlists are marked uncategorized, the one with the
            // lowest sort order is taken.
            db.getSingle(Select(playlists)
                             .where(playlists.profileId.eq(id) && playlists.isUncategorized.eq(true))
                             .orderBy({playlists.sortOrder.asc()})
                             .limit(1))
                .then(context, [push, done](const DbResult<std::optional<Playlist>> &unsorted) {
                    if (push && unsorted.ok() && unsorted.value())
                        push->pushPlaylistUpsert(*unsorted.value());
                    done(ProfileSaveResult::saved);
                });
        });
}

} // namespace

void saveProfile(QObject *context, AppDatabase &db, ProfilePushSink *push, ProfileDraft draft,
                 std::function<void(ProfileSaveResult)> done, std::function<void(const DbError &)> failure)
{
    // A name of spaces becomes empty here, and `done` then runs before saveProfile() returns.
    draft.name = draft.name.trimmed();
    if (draft.name.isEmpty())
        return done(ProfileSaveResult::nameMissing);
    // Shared by update and create. It holds copies of both callbacks, because saveProfile() has
    // returned by the time a write fails.
    auto failed = [done, failure](const DbError &error) {
        palvoLog(kProfileActionsLogTag, QStringLiteral("save failed: ") + error.message);
        if (failure)
            failure(error);
        done(ProfileSaveResult::failed);
    };
    if (draft.id) {
        const qint64 id = *draft.id;
        db.updateProfile(id, draft.name, draft.color, draft.avatar)
            .then(context, [context, &db, push, id, done, failed](const DbStatus &status) {
                if (!status.ok())
                    return failed(status.error());
                pushSaved(context, db, push, id, false, done);
            });
        return;
    }
    db.createProfile(draft.name, draft.color, draft.avatar)
        .then(context, [context, &db, push, done, failed](const DbResult<qint64> &id) {
            if (!id.ok())
                return failed(id.error());
            pushSaved(context, db, push, id.value(), true, done);
        });
}

void deleteProfileOnDevice(QObject *context, AppDatabase &db, SettingsRepository &settings,
                           ActiveProfileState &active, qint64 id, std::function<void(const DbStatus &)> done)
{
    // Carried along weakly to serve as the context of the second step.
    QPointer<QObject> guard(context);
    db.deleteProfile(id).then(context, [guard, &settings, &active, id, done](const DbStatus &status) {
        if (!status.ok()) {
            palvoLog(kProfileActionsLogTag, QStringLiteral("delete failed: ") + status.error().message);
            return done(status);
        }
        // Done after the delete succeeded, so a failed delete leaves the choice alone; another
        // active profile stays active.
        if (active.value() == id)
            active.set(std::nullopt);
        // The stored id is read and compared on its own, as it may differ from the one in memory.
        settings.getActiveProfileId().then(guard, [&settings, id, done](const DbResult<std::optional<qint64>> &stored) {
            if (stored.ok() && stored.value() == id) {
                // Not awaited and not bound to the context: `done` may run before this write ends,
                // and its outcome is logged even if the asker has gone.
                settings.setActiveProfileId(std::nullopt).then([done](const DbStatus &s) {
                    logWriteResult(SettingKeys::activeProfileId.name(), s);
                });
            }
            // Reports the delete itself; trouble with the setting does not turn it into a failure.
            done(std::monostate{});
        });
    });
}

void chooseProfile(QObject *context, ActiveProfileState &active, SettingsRepository &settings, qint64 id,
                   std::function<void()> stored)
{
    active.set(id);
    // `stored` runs after a failed write too, which is just logged. It is called without a check,
    // so it must not be empty.
    settings.setActiveProfileId(id).then(context, [stored](const DbStatus &status) {
        logWriteResult(SettingKeys::activeProfileId.name(), status);
        stored();
    });
}
