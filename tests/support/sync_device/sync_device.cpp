// One synchronising device as a program, so that two of them can share an
// account: each process has its own HOME and XDG folders (set by whoever starts
// it), which hold its preferences, its secret file and its account database, so
// a device survives a restart. The clock is injected: ticks run only when told.
//
//   sync_device --service URL --device-id ID
//
// Commands arrive on stdin, one JSON object per line; each gets one JSON line on
// stdout, {"ok": true, ...} or {"ok": false, "error": "..."}. Diagnostics go to
// stderr. Commands ("cmd"):
//   register, login {email, password}; bootstrap (the stored session)
//   start (repair, bulk pushes, timer), tick (the timer's next tick), kick; busy -> {busy}
//   unmetered (the connection's cost is known and free: downloads run)
// Files move (uploads, downloads, clips) only with PALVO_SYNC_DEVICE_FILES=1 in the environment.
//   sql {sql, args} -> {rows}; exec {sql}
//   edit {op, ...}: see Device::edit; a record is named by its row number, its
//     name or, as "<key>Cloud", its cloud id
//   dump -> {dump}: the eight synchronised tables by cloud id
//   killAfterWrites {n}: SIGKILL itself at the n-th row written from now on
//   quit

#include "sync_device_harness.h"

#include "core/db/app_database.h"
#include "core/db/sql_connection.h"
#include "features/auth/model/auth_repository.h"
#include "features/library/model/library_repository.h"
#include "features/sync/model/change_message.h"
#include "features/sync/model/sync_engine.h"
#include "features/sync/model/sync_push_service.h"
#include "features/sync/sync_providers.h"

#include <QCoreApplication>
#include <QCommandLineParser>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

#include <sqlite3.h>

#include <csignal>
#include <cstdio>
#include <iostream>
#include <string>
#include <unistd.h>

namespace {

// Spins until the future is finished, however long: its result() would block
// the loop that finishes it. The caller's own time-out catches a hang.
template<typename T>
T awaited(QFuture<T> future)
{
    while (!SyncDeviceHarness::spinUntil([&] { return future.isFinished(); }, 60000)) {
    }
    return future.result();
}

// Separate from awaited() as there is no value to return. Nothing is fetched from the future, so
// an exception stored in it is not rethrown here, whereas result() in awaited() does rethrow.
void awaitedVoid(QFuture<void> future)
{
    while (!SyncDeviceHarness::spinUntil([&] { return future.isFinished(); }, 60000)) {
    }
}

// Ends the running command from any depth of helpers; main turns the message into the {"ok":
// false} answer and reads on. What the command had stored by then is not undone by it.
struct CommandError
{
    QString message;
};

// Has no fallback value despite its name: a failed result ends the command with the database's own
// message. Used around awaited(), which first lets the future finish.
template<typename T>
T valueOr(const DbResult<T> &r)
{
    if (!r.ok())
        throw CommandError{r.error().message};
    return r.value();
}

// The library's and the profile dialog's pushes, each sent through the
// sync's push service and kept, so a command answers only once they were sent.
class AwaitedPushes : public LibraryPushService, public ProfilePushSink
{
public:
    explicit AwaitedPushes(SyncDeviceHarness &device) : m_device(device) {}

    void pushPlaylistVideoUpsert(qint64 playlistId, qint64 videoId, qint64 sortOrder) override
    {
        keep(m_device.push().sendPlaylistVideoUpsert(playlistId, videoId, sortOrder));
    }
    void pushPlaylistVideoOrder(qint64 playlistId, const QList<MembershipOrder> &entries) override
    {
        keep(m_device.push().sendPlaylistVideoOrder(playlistId, entries));
    }
    void pushPlaylistVideoDelete(qint64 playlistId, qint64 videoId) override
    {
        keep(m_device.push().sendPlaylistVideoDelete(playlistId, videoId));
    }
    void pushPlaylistUpsert(const Playlist &playlist) override { keep(m_device.push().sendPlaylistUpsert(playlist)); }
    void pushPlaylistDelete(const QString &cloudPlaylistId) override
    {
        // Goes straight to the engine as a change message, and only with a session. then() turns
        // the bool future into a void one so that it fits the common list.
        if (m_device.auth().session())
            keep(m_device.engine()
                     .pushChange(ChangeMessage::make(QStringLiteral("playlist.delete"), cloudPlaylistId, std::nullopt))
                     .then([](bool) {}));
    }
    void pushVideoRename(const Video &video, const QString &title) override
    {
        keep(m_device.push().sendVideoRename(video, title));
    }
    void pushProfileUpsert(const Profile &profile) override { keep(m_device.push().sendProfileUpsert(profile)); }

    void keep(QFuture<void> future) { m_sent.append(future); }
    // Until every push started so far was answered (the library starts its
    // pushes after its commit, so give it the event loop first).
    void settle()
    {
        // The list is read afresh at each check, so a push that the library starts while this
        // spins is waited for too.
        SyncDeviceHarness::spinUntil([&] {
            for (const QFuture<void> &f : m_sent)
                if (!f.isFinished())
                    return false;
            return true;
        }, 60000);
        m_sent.clear();
    }

private:
    SyncDeviceHarness &m_device;
    QList<QFuture<void>> m_sent;
};

// Rows still to be written before the process kills itself; -1 means not armed. It is global
// because the hook below is a plain C callback, which is given no context pointer here.
int g_writesLeft = -1;

// SQLite calls this as a row is inserted, updated or deleted, while the statement is still
// running, so the kill falls before that statement's commit. With n = 3 the counter goes 2, 1, 0
// and the third row ends the process; SIGKILL lets no destructor run and no answer is printed. An
// n of 0 or less never fires.
void countWrite(void *, int, const char *, const char *, sqlite3_int64)
{
    if (g_writesLeft > 0 && --g_writesLeft == 0)
        ::kill(::getpid(), SIGKILL);
}

// The one device behind the command loop: run() picks the command, edit() changes data as a user
// would, dump() reads back what devices are compared by. All three report failure by throwing, so
// a returned object means success, even when it is empty.
class Device
{
public:
    // With file moves off, the harness gets the default-constructed m_noFiles and m_noClips; with
    // them on it gets null for both. The environment is read only here, so a change needs a new
    // process.
    Device(const QString &service, const QString &deviceId)
        : m_secrets(SystemSecretStore::defaultFilePath(m_folders)),
          m_harness(service, {.deviceId = deviceId,
                              .transfers = filesMove() ? nullptr : &m_noFiles,
                              .recordings = filesMove() ? nullptr : &m_noClips,
                              .folders = &m_folders,
                              .preferences = &m_preferences,
                              .secrets = &m_secrets}),
          m_pushes(m_harness)
    {
    }

    QJsonObject run(const QJsonObject &c)
    {
        const QString cmd = c.value("cmd").toString();
        if (cmd == "register" || cmd == "login") {
            const QString email = c.value("email").toString();
            const QString password = c.value("password").toString();
            const bool ok = cmd == "register" ? m_harness.registerWithEmail(email, password)
                                              : m_harness.signInWithEmail(email, password);
            if (!ok)
                throw CommandError{cmd + " failed"};
            return session();
        }
        if (cmd == "bootstrap") {
            if (!m_harness.bootstrap())
                throw CommandError{"no session"};
            return session();
        }
        if (cmd == "start") {
            // As the program's start-up does: the repair once, the bulk pushes, then the timer.
            awaitedVoid(m_harness.scope().get(libraryRepairProvider).runOnce());
            // The three hooks are set before start(), so the engine has them from its first round.
            // They hold push by reference; it is the harness's object and not a local copy, so the
            // hooks stay usable after this command returns.
            SyncEngine &engine = m_harness.engine();
            SyncPushService &push = m_harness.push();
            engine.initialPush = [&push] { return push.pushInitialStateIfNeeded(); };
            engine.metadataPush = [&push] { return push.pushPendingMetadata(); };
            engine.outboxPush = [&push] { return push.pushOutbox(); };
            return {{"started", awaited(engine.start())}};
        }
        if (cmd == "tick") {
            m_harness.tickByTimer();
            return {};
        }
        if (cmd == "kick") {
            m_harness.kick();
            m_harness.waitIdle();
            return {};
        }
        if (cmd == "busy")
            return {{"busy", m_harness.engine().isBusy()}};
        if (cmd == "unmetered") {
            // Downloads run by themselves, as on a home connection.
            SyncEngine &engine = m_harness.engine();
            engine.downloadPolicyReader = [] { return DownloadPolicy::unmeteredOnly; };
            engine.networkCostReader = [] { return NetworkCost::unmetered; };
            return {};
        }
        if (cmd == "sql") {
            // The harness returns rows and failures in the same string, so failures are told by
            // its text: the prefix "ERROR: " or exactly "TIMEOUT".
            const QString rows = m_harness.sql(c.value("sql").toString(), c.value("args").toArray().toVariantList());
            if (rows.startsWith("ERROR: ") || rows == "TIMEOUT")
                throw CommandError{rows};
            return {{"rows", rows}};
        }
        if (cmd == "exec") {
            if (!m_harness.exec(c.value("sql").toString()))
                throw CommandError{"exec failed"};
            return {};
        }
        if (cmd == "edit")
            return edit(c);
        if (cmd == "dump")
            return {{"dump", dump()}};
        if (cmd == "killAfterWrites") {
            const int n = c.value("n").toInt();
            awaited(m_harness.db().run([n](SqlSession &s) {
                g_writesLeft = n;
                sqlite3_update_hook(s.connection().handle(), countWrite, nullptr);
            }));
            return {};
        }
        throw CommandError{"unknown command: " + cmd};
    }

private:
    QJsonObject session()
    {
        const auto s = m_harness.auth().session();
        return {{"userUid", s ? s->userUid : QString()}, {"deviceUid", s ? s->deviceUid : QString()}};
    }

    LibraryRepository &library()
    {
        // Built at the first edit that needs it and then kept, so that commands such as tick or
        // dump run without it.
        if (!m_library) {
            LibraryRepository::Services services;
            services.db = &m_harness.db();
            services.supportFolder = m_folders.applicationSupport();
            // Puts m_pushes where the library looks for its push service, which is how the pushes
            // it starts end up in the list that settle() waits for.
            services.push = [this]() -> LibraryPushService * { return &m_pushes; };
            m_library = std::make_unique<LibraryRepository>(std::move(services));
        }
        return *m_library;
    }

    // A row of `table` named by "<key>": a number picks the n-th row by id
    // (wrapping), a text the first row whose `nameColumn` has it; "<key>Cloud"
    // the row of that cloud id, the same record on every device.
    qint64 pick(const QJsonObject &c, const QString &key, const QString &table, const QString &nameColumn,
                const QString &where = QStringLiteral("1"))
    {
        // The cloud form wins when both are given. It does not apply `where`, so it can name a row
        // that counting or naming would leave out, such as an uncategorized playlist.
        if (const QJsonValue cloud = c.value(key + QStringLiteral("Cloud")); cloud.isString()) {
            // Holds the tables that pick() is called with. Another table needs its entry here, or
            // the column name in the query below is empty and the query fails.
            static const QHash<QString, QString> cloudColumn{{"videos", "cloud_video_id"},
                                                             {"playlists", "cloud_playlist_id"},
                                                             {"video_notes", "cloud_note_id"},
                                                             {"profiles", "cloud_profile_id"}};
            const QList<QVariantMap> rows = valueOr(awaited(m_harness.db().customSelect(
                QStringLiteral("SELECT id FROM %1 WHERE %2 = ?").arg(table, cloudColumn.value(table)), {cloud.toString()})));
            if (rows.isEmpty())
                throw CommandError{"no row in " + table + " with cloud id " + cloud.toString()};
            return rows.first().value("id").toLongLong();
        }
        const QJsonValue v = c.value(key);
        QList<QVariantMap> rows = valueOr(awaited(m_harness.db().customSelect(
            QStringLiteral("SELECT id, %1 AS name FROM %2 WHERE %3 ORDER BY id").arg(nameColumn, table, where))));
        if (rows.isEmpty())
            throw CommandError{"no row in " + table};
        // Counts from 0 and wraps, so a test can send a number without knowing how many rows there
        // are: with 5 rows, 7 gives 7 % 5 = 2, the third by id.
        if (v.isDouble())
            return rows.at(qsizetype(v.toInteger()) % rows.size()).value("id").toLongLong();
        for (const QVariantMap &row : rows)
            if (row.value("name").toString() == v.toString())
                return row.value("id").toLongLong();
        throw CommandError{"no row in " + table + " named " + v.toString()};
    }
    qint64 video(const QJsonObject &c) { return pick(c, "video", "videos", "title"); }
    // Leaves out uncategorized playlists, so numbers count only the others, and a rename or delete
    // by number or name does not hit one by chance.
    qint64 playlist(const QJsonObject &c, const QString &key = QStringLiteral("playlist"))
    {
        return pick(c, key, "playlists", "name", "is_uncategorized = 0");
    }
    qint64 profile(const QJsonObject &c) { return pick(c, "profile", "profiles", "name"); }

    // Reads the row again from the database, so a push built from it carries what the edit has
    // just written.
    Video videoRow(qint64 id)
    {
        const QList<Video> rows = valueOr(awaited(m_harness.db().get(
            Select(VideosTable()).where(VideosTable().id.eq(id)))));
        if (rows.isEmpty())
            throw CommandError{"video gone"};
        return rows.first();
    }

    qint64 firstProfileUnsorted()
    {
        const auto id = valueOr(awaited(m_harness.db().getUncategorizedPlaylistId()));
        if (!id)
            throw CommandError{"no Unsorted playlist"};
        return *id;
    }

    // For changes that edit() makes without the library. A failure throws before the branch
    // reaches its push, so nothing is sent that was not stored.
    void write(const QString &sql, const QVariantList &args)
    {
        const DbStatus done = awaited(m_harness.db().customStatement(sql, args));
        if (!done.ok())
            throw CommandError{done.error().message};
    }

    // The edits a user makes, through the library's repository where it has
    // one, else the rows the player, the notes panel and the practice timer
    // write, then the push those send.
    QJsonObject edit(const QJsonObject &c)
    {
        const QString op = c.value("op").toString();
        SyncPushService &push = m_harness.push();
        QJsonObject out;
        if (op == "addVideo") {
            // A small file of its own in the media folder; its bytes only make the hash.
            const QString title = c.value("title").toString();
            const QString media = library().mediaFolder();
            QDir().mkpath(media);
            const QString path = QDir(media).filePath(QUuid::createUuid().toString(QUuid::Id128) + ".mp4");
            QFile file(path);
            // Random content gives each added video its own hash, so adding the same title twice
            // makes two different files.
            if (!file.open(QIODevice::WriteOnly) || file.write(QUuid::createUuid().toByteArray()) < 0)
                throw CommandError{"cannot write " + path};
            file.close();
            QFile read(path);
            read.open(QIODevice::ReadOnly);
            const QString hash = QString::fromLatin1(QCryptographicHash::hash(read.readAll(), QCryptographicHash::Sha256).toHex());
            const qint64 into = c.contains("playlist") ? playlist(c) : firstProfileUnsorted();
            out.insert("id", valueOr(awaited(library().addLocalVideoInPlaylist(hash, path, into, title))));
        } else if (op == "renameVideo") {
            valueOr(awaited(library().renameVideo(video(c), c.value("title").toString())));
        } else if (op == "deleteVideo") {
            valueOr(awaited(library().hardDeleteVideo(video(c))));
        } else if (op == "favorite") {
            const qint64 id = video(c);
            const bool on = c.value("on").toBool();
            write("UPDATE videos SET is_favorite = ? WHERE id = ?", {int(on), id});
            m_pushes.keep(push.sendVideoFavorite(videoRow(id), on));
        } else if (op == "state") {
            const qint64 id = video(c);
            PlayerPushService::VideoStateFields fields;
            // The updates below change nothing when the video has no state row yet, so one is made
            // first; IGNORE keeps an existing row as it is.
            write("INSERT OR IGNORE INTO video_states (video_id) VALUES (?)", {id});
            // Only the keys in the command are written and set in fields, so the push leaves the
            // others unset and the remaining columns keep their values.
            if (c.contains("mirrored")) {
                fields.mirrored = c.value("mirrored").toBool();
                write("UPDATE video_states SET mirrored = ? WHERE video_id = ?", {int(*fields.mirrored), id});
            }
            if (c.contains("rotation")) {
                fields.rotation = c.value("rotation").toInt();
                // Keeps the stored value in 0..3: 5 & 3 is 1, and -1 & 3 is 3.
                write("UPDATE video_states SET rotation = ? WHERE video_id = ?", {*fields.rotation & 3, id});
            }
            if (c.contains("bpm")) {
                fields.metronomeBpm = c.value("bpm").toInt();
                write("UPDATE video_states SET metronome_bpm = ? WHERE video_id = ?", {*fields.metronomeBpm, id});
            }
            m_pushes.keep(push.sendVideoState(id, fields));
        } else if (op == "ab") {
            const qint64 id = video(c);
            // A missing key or a non-number means no bound. It is stored as NULL, so an edit with
            // neither start nor end clears the range.
            const auto ms = [&](const char *key) {
                return c.value(key).isDouble() ? std::optional<qint64>(c.value(key).toInteger()) : std::nullopt;
            };
            const std::optional<qint64> start = ms("start"), end = ms("end");
            const auto orNull = [](const std::optional<qint64> &v) { return v ? QVariant(*v) : QVariant(); };
            write("INSERT OR IGNORE INTO video_states (video_id) VALUES (?)", {id});
            // Both bounds are written each time: sending just "start": 2000 sets the start and
            // removes an end that was there.
            write("UPDATE video_states SET ab_start_ms = ?, ab_end_ms = ? WHERE video_id = ?",
                  {orNull(start), orNull(end), id});
            m_pushes.keep(push.sendAbRange(id, start, end));
        } else if (op == "addNote" || op == "editNote") {
            VideoNote note;
            // Body and position are both taken from the command, also for an edit: left out, they
            // become an empty text and 0 rather than staying as they were.
            note.body = c.value("body").toString();
            note.positionMs = c.value("positionMs").toInteger();
            if (op == "addNote") {
                note.videoId = video(c);
                note.id = valueOr(awaited(m_harness.db().customInsert(
                    "INSERT INTO video_notes (video_id, position_ms, body) VALUES (?, ?, ?)",
                    {note.videoId, note.positionMs, note.body})));
            } else {
                // Here "note" is matched against the old text while "body" holds the new one, so
                // the row has to be found before the update.
                note.id = pick(c, "note", "video_notes", "body");
                write("UPDATE video_notes SET body = ?, position_ms = ? WHERE id = ?", {note.body, note.positionMs, note.id});
                note.videoId = valueOr(awaited(m_harness.db().customSelect(
                    "SELECT video_id FROM video_notes WHERE id = ?", {note.id}))).value(0).value("video_id").toLongLong();
            }
            m_pushes.keep(push.sendNoteUpsert(note));
        } else if (op == "deleteNote") {
            const qint64 id = pick(c, "note", "video_notes", "body");
            // Read before the delete, after which the cloud id could no longer be looked up. A
            // note that has none yet is deleted locally only.
            const QString cloud = valueOr(awaited(m_harness.db().customSelect(
                "SELECT cloud_note_id FROM video_notes WHERE id = ?", {id}))).value(0).value("cloud_note_id").toString();
            write("DELETE FROM video_notes WHERE id = ?", {id});
            if (!cloud.isEmpty())
                m_pushes.keep(push.sendNoteDelete(cloud));
        } else if (op == "createPlaylist") {
            // Without a profile in the command, a made-up key with the number 0 makes pick()
            // return the profile with the lowest id.
            const qint64 owner = c.contains("profile") ? profile(c) : pick({{"p", 0}}, "p", "profiles", "name");
            out.insert("id", valueOr(awaited(library().createPlaylist(c.value("color").toInteger(1),
                                                                        c.value("name").toString(), owner))));
        } else if (op == "renamePlaylist") {
            valueOr(awaited(library().renamePlaylist(playlist(c), c.value("name").toString())));
        } else if (op == "deletePlaylist") {
            valueOr(awaited(library().deletePlaylist(playlist(c))));
        } else if (op == "addToPlaylist") {
            valueOr(awaited(library().appendToPlaylist(playlist(c), video(c))));
        } else if (op == "removeFromPlaylist") {
            valueOr(awaited(library().removeVideoFromPlaylist(playlist(c), video(c))));
        } else if (op == "reorder") {
            // A place past the end moves nothing: no edit, as a record not pulled yet.
            const qint64 list = playlist(c);
            const int from = c.value("from").toInt();
            const QList<QVariantMap> count = valueOr(awaited(m_harness.db().customSelect(
                QStringLiteral("SELECT COUNT(*) AS n FROM playlist_videos WHERE playlist_id = ?"), {list})));
            // With 3 rows the valid places are 0 to 2, so a from of 3 is refused too. Only from is
            // checked here; to goes to the library as given.
            if (from < 0 || from >= count.value(0).value("n").toInt())
                throw CommandError{QStringLiteral("no row in playlist_videos at place %1").arg(from)};
            valueOr(awaited(library().reorderVideoInPlaylist(list, from, c.value("to").toInt())));
        } else if (op == "createProfile" || op == "editProfile") {
            ProfileDraft draft;
            // The id is what tells an edit from a creation; without it the draft describes a new
            // profile.
            if (op == "editProfile")
                draft.id = profile(c);
            draft.name = c.value("name").toString();
            draft.color = c.value("color").toInteger(1);
            draft.avatar = c.value("emoji").toString("x");
            // saveProfile() answers through a callback, so an empty optional means no answer yet.
            // It is declared before context and so outlives it.
            std::optional<ProfileSaveResult> result;
            QObject context;
            saveProfile(&context, m_harness.db(), &m_pushes, draft, [&](ProfileSaveResult r) { result = r; });
            SyncDeviceHarness::spinUntil([&] { return result.has_value(); }, 60000);
            // An empty optional also differs from saved, so a save that never answered ends here
            // as well as one that was turned down.
            if (result != ProfileSaveResult::saved)
                throw CommandError{"profile not saved"};
        } else if (op == "deleteProfile") {
            const DbStatus done = awaited(m_harness.db().deleteProfile(profile(c)));
            if (!done.ok())
                throw CommandError{done.error().message};
        } else if (op == "practiceDay") {
            // The timer's key: the local midnight of the day.
            const QDate day = QDate::fromString(c.value("day").toString(), Qt::ISODate);
            if (!day.isValid())
                throw CommandError{"bad day"};
            // Uses the process's local time zone, as dump() does when it turns the stored seconds
            // back into a day; the two have to agree or the day could shift.
            const QDateTime midnight = day.startOfDay();
            const qint64 seconds = c.value("seconds").toInteger();
            // Replaces the day's total and does not add to it: 600 followed by 900 leaves 900.
            write("INSERT INTO practice_days (date, total_seconds) VALUES (?, ?) "
                  "ON CONFLICT (date) DO UPDATE SET total_seconds = excluded.total_seconds",
                  {midnight.toSecsSinceEpoch(), seconds});
            // The stored row has no profile; the owner is only needed for the push.
            const qint64 owner = c.contains("profile") ? profile(c) : pick({{"p", 0}}, "p", "profiles", "name");
            m_pushes.keep(push.sendPracticeDay(owner, midnight, seconds, false));
        } else {
            throw CommandError{"unknown edit: " + op};
        }
        // A branch that throws does not get here; pushes it had already kept stay in the list and
        // are waited for by the next edit that does.
        m_pushes.settle();
        return out;
    }

    // What must be equal on every device of the account: rows keyed by cloud id
    // (a row without one by its content, so it shows), no local ids, paths,
    // stamps of local bookkeeping or device-local keys.
    QJsonObject dump()
    {
        const auto select = [&](const QString &sql) { return valueOr(awaited(m_harness.db().customSelect(sql))); };
        const auto object = [](const QVariantMap &row, const QStringList &columns) {
            QJsonObject o;
            for (const QString &col : columns)
                o.insert(col, QJsonValue::fromVariant(row.value(col)));
            return o;
        };
        // A JSON object keeps its keys sorted, so equal content gives an equal key on each device.
        // Rows of one table without a cloud id but with the same content share one key and show up
        // once.
        const auto keyOf = [](const QVariant &cloud, const QJsonObject &content) {
            const QString id = cloud.toString();
            return id.isEmpty() ? "no cloud id: " + QString::fromUtf8(QJsonDocument(content).toJson(QJsonDocument::Compact))
                                : id;
        };
        QJsonObject out;
        QJsonObject profiles;
        for (const QVariantMap &r : select("SELECT cloud_profile_id, name, color, emoji, sort_order FROM profiles")) {
            const QJsonObject o = object(r, {"name", "color", "emoji", "sort_order"});
            profiles.insert(keyOf(r.value("cloud_profile_id"), o), o);
        }
        out.insert("profiles", profiles);
        QJsonObject playlists;
        // The LEFT JOIN keeps a playlist whose profile row is missing, so the difference shows up
        // in the dump instead of the playlist dropping out.
        for (const QVariantMap &r : select(
                 "SELECT p.cloud_playlist_id, f.cloud_profile_id AS profile, p.name, p.color, p.sort_order, "
                 "p.is_uncategorized, p.loop_checked FROM playlists p LEFT JOIN profiles f ON f.id = p.profile_id")) {
            const QJsonObject o = object(r, {"profile", "name", "color", "sort_order", "is_uncategorized", "loop_checked"});
            playlists.insert(keyOf(r.value("cloud_playlist_id"), o), o);
        }
        out.insert("playlists", playlists);
        QJsonObject videos;
        for (const QVariantMap &r : select("SELECT cloud_video_id, title, kind, youtube_id, is_favorite FROM videos")) {
            const QJsonObject o = object(r, {"title", "kind", "youtube_id", "is_favorite"});
            videos.insert(keyOf(r.value("cloud_video_id"), o), o);
        }
        out.insert("videos", videos);
        QJsonObject states;
        for (const QVariantMap &r : select(
                 "SELECT v.cloud_video_id, s.mirrored, s.rotation, s.ab_start_ms, s.ab_end_ms, s.metronome_enabled, "
                 "s.metronome_bpm, s.metronome_offset_ms FROM video_states s JOIN videos v ON v.id = s.video_id")) {
            const QJsonObject o = object(r, {"mirrored", "rotation", "ab_start_ms", "ab_end_ms", "metronome_enabled",
                                             "metronome_bpm", "metronome_offset_ms"});
            states.insert(keyOf(r.value("cloud_video_id"), o), o);
        }
        out.insert("video_states", states);
        QJsonObject memberships;
        for (const QVariantMap &r : select(
                 "SELECT p.cloud_playlist_id AS playlist, v.cloud_video_id AS video, m.sort_order FROM playlist_videos m "
                 "JOIN playlists p ON p.id = m.playlist_id JOIN videos v ON v.id = m.video_id")) {
            const QJsonObject o = object(r, {"sort_order"});
            const QString key = r.value("playlist").toString() + ':' + r.value("video").toString();
            // The key is playlist:video. With both cloud ids missing it is just ":", and the
            // content serves instead; with one missing, as in ":v1", it is kept, so the gap can be
            // seen.
            memberships.insert(key == ":" ? keyOf({}, o) : key, o);
        }
        out.insert("playlist_videos", memberships);
        QJsonObject notes;
        for (const QVariantMap &r : select("SELECT n.cloud_note_id, v.cloud_video_id AS video, n.position_ms, n.body "
                                           "FROM video_notes n LEFT JOIN videos v ON v.id = n.video_id")) {
            const QJsonObject o = object(r, {"video", "position_ms", "body"});
            notes.insert(keyOf(r.value("cloud_note_id"), o), o);
        }
        out.insert("video_notes", notes);
        QJsonObject settings;
        for (const QVariantMap &r : select("SELECT f.cloud_profile_id AS profile, s.key, s.value FROM profile_settings s "
                                           "LEFT JOIN profiles f ON f.id = s.profile_id")) {
            if (isDeviceLocalSettingKey(r.value("key").toString()))
                continue;
            settings.insert(r.value("profile").toString() + ':' + r.value("key").toString(), r.value("value").toString());
        }
        out.insert("profile_settings", settings);
        QJsonObject days;
        // Turns each stored midnight back into its local calendar day, so the key is the day
        // itself, not a number that depends on the time zone.
        for (const QVariantMap &r : select("SELECT date, total_seconds FROM practice_days"))
            days.insert(QDateTime::fromSecsSinceEpoch(r.value("date").toLongLong()).date().toString(Qt::ISODate),
                        r.value("total_seconds").toLongLong());
        out.insert("practice_days", days);
        return out;
    }

    // Records only, unless PALVO_SYNC_DEVICE_FILES=1 lets the file stages run.
    static bool filesMove() { return qgetenv("PALVO_SYNC_DEVICE_FILES") == "1"; }
    // Declaration order matters: m_secrets takes its path from m_folders, the harness is given
    // pointers to members above it, and m_pushes refers to the harness. Destruction runs the other
    // way, so the library goes first, while what it uses still exists.
    SyncTransfers m_noFiles;
    RecordingSync m_noClips;
    QtStandardFolders m_folders;
    QtPreferences m_preferences;
    FileSecretStore m_secrets;
    SyncDeviceHarness m_harness;
    AwaitedPushes m_pushes;
    std::unique_ptr<LibraryRepository> m_library;
};

void reply(const QJsonObject &o)
{
    // Compact JSON escapes line breaks inside strings and adds none, so the newline added here is
    // the only one and marks the end of the answer.
    const QByteArray line = QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    // Stdout to a pipe is block-buffered, so without the flush the reader would wait for an answer
    // that is still in this process.
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Qt derives per-user application folders from these names, so they are set before Device is
    // built, whose folder and preference members come to life with it.
    QCoreApplication::setApplicationName(QStringLiteral("Palvo"));
    QCoreApplication::setOrganizationName(QStringLiteral("Palvo"));
    QCommandLineParser parser;
    parser.addOption({"service", "The web service's base address.", "url"});
    parser.addOption({"device-id", "The device's stable id.", "id"});
    parser.process(app);
    if (!parser.isSet("service") || !parser.isSet("device-id")) {
        std::cerr << "usage: sync_device --service URL --device-id ID" << std::endl;
        return 2;
    }
    // Created after app and therefore destroyed before it, as Qt objects with events and timers
    // need the application to be there.
    Device device(parser.value("service"), parser.value("device-id"));
    std::string line;
    // Blocks between commands, and this thread's Qt event loop runs only inside a command, so its
    // timers and network replies stand still until the next line arrives. End of input leaves the
    // loop just as quit does.
    while (std::getline(std::cin, line)) {
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(line), &error);
        if (!doc.isObject()) {
            reply({{"ok", false}, {"error", "not a JSON object: " + error.errorString()}});
            continue;
        }
        if (doc.object().value("cmd").toString() == "quit")
            break;
        try {
            QJsonObject out = device.run(doc.object());
            out.insert("ok", true);
            reply(out);
        } catch (const CommandError &e) {
            // CommandError does not derive from std::exception, so it needs a handler of its own.
            // In both cases the device lives on and takes the next command.
            reply({{"ok", false}, {"error", e.message}});
        } catch (const std::exception &e) {
            reply({{"ok", false}, {"error", QString::fromUtf8(e.what())}});
        }
    }
    reply({{"ok", true}, {"bye", true}});
    return 0;
}
