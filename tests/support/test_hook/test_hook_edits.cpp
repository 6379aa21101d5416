// The test hook's edits of the shown account, made through the program's own
// services as its pages make them (the library's repository, the profile
// dialog's save, the player's rows and pushes), so each goes to the family the
// way a tap would send it; and the account's session, so a test can name this
// device at the service.
#include "test_hook.h"

#include "core/db/app_database.h"
#include "features/auth/model/auth_repository.h"
#include "features/library/model/library_repository.h"
#include "features/profiles/model/profile_actions.h"
#include "features/sync/model/sync_push_service.h"
#include "features/sync/sync_providers.h"
#include "shell/app_view.h"

#include <QJsonDocument>
#include <QLocalSocket>
#include <QPointer>

namespace {

Scope *shownScope(const QList<QPointer<AppView>> &views)
{
    for (auto it = views.rbegin(); it != views.rend(); ++it)
        if (*it)
            return &(*it)->scope();
    return nullptr;
}

} // namespace

QJsonObject TestHook::session()
{
    Scope *scope = shownScope(m_appViews);
    AuthRepository *auth = scope ? scope->peek(authRepositoryProvider) : nullptr;
    if (!auth || !auth->session())
        return {{QStringLiteral("signedIn"), false}};
    return {{QStringLiteral("signedIn"), true},
            {QStringLiteral("userUid"), auth->session()->userUid},
            {QStringLiteral("deviceUid"), auth->session()->deviceUid}};
}

// {"cmd": "edit", "op": ..., ...}; answered {"ok": true} once the edit is
// written and its push started, {"ok": false, "error": ...} otherwise:
//   renameVideo {videoId, title}, renamePlaylist {playlistId, name},
//   reorder {playlistId, from, to}, ab {videoId, start, end},
//   note {videoId, positionMs, body}, avatar {profileId, emoji}
void TestHook::answerEdit(QLocalSocket *socket, const QJsonObject &request)
{
    const auto reply = [socket = QPointer<QLocalSocket>(socket)](const QJsonObject &o) {
        if (socket)
            socket->write(QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n');
    };
    const auto fail = [reply](const QString &why) { reply({{QStringLiteral("ok"), false}, {QStringLiteral("error"), why}}); };
    Scope *scope = shownScope(m_appViews);
    AppDatabase *db = AppDatabase::current();
    if (!scope || !db || db->isClosed())
        return fail(QStringLiteral("no account shown"));
    const QString op = request.value(QStringLiteral("op")).toString();
    const auto number = [&](const char *key) { return request.value(QLatin1String(key)).toInteger(); };
    const auto text = [&](const char *key) { return request.value(QLatin1String(key)).toString(); };
    const auto written = [reply, fail](const DbResult<std::monostate> &result) {
        if (result.ok())
            reply({{QStringLiteral("ok"), true}});
        else
            fail(result.error().message);
    };
    LibraryRepository &library = scope->get(libraryRepositoryProvider);
    SyncPushService &push = scope->get(syncPushServiceProvider);
    if (op == QLatin1String("renameVideo")) {
        library.renameVideo(number("videoId"), text("title")).then(this, written);
    } else if (op == QLatin1String("renamePlaylist")) {
        library.renamePlaylist(number("playlistId"), text("name")).then(this, written);
    } else if (op == QLatin1String("reorder")) {
        library.reorderVideoInPlaylist(number("playlistId"), int(number("from")), int(number("to"))).then(this, written);
    } else if (op == QLatin1String("ab")) {
        // The player's row, then its push, as its A and B buttons do.
        const qint64 video = number("videoId"), start = number("start"), end = number("end");
        db->customStatement(QStringLiteral("INSERT OR IGNORE INTO video_states (video_id) VALUES (?)"), {video})
            .then(this, [=, this, &push](const DbStatus &) {
                db->customStatement(QStringLiteral("UPDATE video_states SET ab_start_ms = ?, ab_end_ms = ? WHERE video_id = ?"),
                                    {start, end, video})
                    .then(this, [=, this, &push](const DbStatus &done) {
                        if (done.ok())
                            push.pushAbRange(video, start, end);
                        written(done);
                    });
            });
    } else if (op == QLatin1String("note")) {
        VideoNote note;
        note.videoId = number("videoId");
        note.positionMs = number("positionMs");
        note.body = text("body");
        db->customInsert(QStringLiteral("INSERT INTO video_notes (video_id, position_ms, body) VALUES (?, ?, ?)"),
                         {note.videoId, note.positionMs, note.body})
            .then(this, [=, this, &push](const DbResult<qint64> &id) mutable {
                if (!id.ok())
                    return fail(id.error().message);
                note.id = id.value();
                push.pushNoteUpsert(note);
                reply({{QStringLiteral("ok"), true}});
            });
    } else if (op == QLatin1String("avatar")) {
        const qint64 id = number("profileId");
        const QString emoji = text("emoji");
        db->get(Select(ProfilesTable()).where(ProfilesTable().id.eq(id))).then(this, [=, this, &push](const DbResult<QList<Profile>> &rows) {
            if (!rows.ok() || rows.value().isEmpty())
                return fail(QStringLiteral("no such profile"));
            const Profile &p = rows.value().first();
            ProfileDraft draft{p.id, p.name, p.color, emoji};
            saveProfile(this, *db, &push, draft, [reply, fail](ProfileSaveResult r) {
                if (r == ProfileSaveResult::saved)
                    reply({{QStringLiteral("ok"), true}});
                else
                    fail(QStringLiteral("profile not saved"));
            });
        });
    } else {
        fail(QStringLiteral("unknown edit: ") + op);
    }
}
