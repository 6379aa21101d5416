/*
 * Fills a local service with a large family library and readies a second device that has it, by
 * driving separate device processes with commands and SQL. The first step registers the account,
 * writes the library and syncs it up; the second logs in to that account and syncs it down, so
 * they must run in this order with the same FamilyLibrary. Each returns an empty string on success
 * and otherwise the text of what failed. A last helper points a process environment at folders
 * under a given home.
 */
#include "family_library.h"

#include "service_fixture.h"
#include "sync_device_process.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// A first sync of thousands of videos takes a while on a busy machine; only a hang ends it.
constexpr int kHangMs = 300000;
// Ends a sync that keeps answering but never reaches the expected state; the time limit above only
// ends a call that hangs.
constexpr int kMostTicks = 20;

QString answerError(const QJsonObject &answer)
{
    return QString::fromUtf8(QJsonDocument(answer).toJson(QJsonDocument::Compact));
}

// Runs the commands in order; what the first that failed answered, or empty.
QString runAll(SyncDeviceProcess &device, std::initializer_list<QJsonObject> commands)
{
    // Stops at the first failure, since later commands build on the earlier ones. The command's
    // name leads the message.
    for (const QJsonObject &command : commands) {
        const QJsonObject answer = device.call(command, kHangMs);
        if (!answer.value(QStringLiteral("ok")).toBool())
            return command.value(QStringLiteral("cmd")).toString() + QStringLiteral(": ") + answerError(answer);
    }
    return {};
}

// Ticks the device's sync until `select` answers `expected`; what it answered last otherwise.
QString tickUntil(SyncDeviceProcess &device, const QString &select, const QString &expected)
{
    QString seen;
    for (int i = 0; i < kMostTicks; ++i) {
        // Read before ticking, so a device already in the wanted state is not ticked. The answers
        // are compared as text, which is why callers pass their counts as strings.
        if ((seen = device.sql(select)) == expected)
            return {};
        if (!device.ok({{"cmd", "tick"}}, kHangMs))
            return QStringLiteral("a sync tick failed");
    }
    return QStringLiteral("%1 gave %2, not %3").arg(select, seen, expected);
}

// Makes an SQL text literal by doubling inner quotes: it's becomes 'it''s'. The text is taken by
// value because replace() changes it in place.
QString quoted(QString text)
{
    return QLatin1Char('\'') + text.replace(QLatin1Char('\''), QStringLiteral("''")) + QLatin1Char('\'');
}

} // namespace

// Number 3 gives "Playlist 03". The library statement builds the same name in SQL from the last
// two digits, so the two agree up to 99; change both together.
QString FamilyLibrary::playlistName(int number)
{
    return QStringLiteral("Playlist %1").arg(number, 2, 10, QLatin1Char('0'));
}

// Number 12 gives "Video 0012". The SQL keeps the last four digits, so the names agree up to 9999.
// It also reads the number back from the seventh character on, so the prefix must keep its length.
QString FamilyLibrary::videoTitle(int number)
{
    return QStringLiteral("Video %1").arg(number, 4, 10, QLatin1Char('0'));
}

QString postFamilyLibrary(ServiceFixture &service, const QString &home, const FamilyLibrary &f)
{
    SyncDeviceProcess device(service.baseUrl().toString(), home, QStringLiteral("family-library-first"));
    if (!device.start())
        return QStringLiteral("the first device did not start");
    // With L = 100, S = 10 and rest = 3, video 100 is last in playlist 1 at place 99, 101 opens
    // playlist 2 at place 0, and 111, 112 and 113 open playlists 3, 4 and 5. Video 114 returns to
    // playlist 3 at place 1. With just two playlists rest is 0, so the statement is given at least
    // 1 to keep its divisions from having a zero divisor.
    const int L = f.longPlaylist, S = f.shortPlaylist, rest = f.playlists - 2;
    // No printf in the statement: its "%0" would read as a place marker here.
    // A video's number n files it: the first L in playlist 1, the next S in 2,
    // the others dealt out over the rest in turn; each keeps its order.
    const QString library = QStringLiteral(
        "WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < %1) "
        "INSERT INTO videos (title, kind, content_hash, duration_ms) SELECT 'Video ' || substr('000' || i, -4), 'local', 'h' || i, 6000 FROM k;"
        "WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < %2) "
        "INSERT INTO playlists (profile_id, name, color, sort_order, is_uncategorized) "
        "SELECT (SELECT id FROM profiles ORDER BY id LIMIT 1), 'Playlist ' || substr('0' || i, -2), 4281558698, i, 0 FROM k;"
        "INSERT INTO playlist_videos (playlist_id, video_id, sort_order) "
        "SELECT (SELECT id FROM playlists WHERE name = 'Playlist ' || substr('0' || m.pl, -2)), m.id, m.place FROM ("
        "SELECT id, CASE WHEN n <= %3 THEN 1 WHEN n <= %3 + %4 THEN 2 ELSE 3 + (n - %3 - %4 - 1) % %5 END AS pl, "
        "CASE WHEN n <= %3 THEN n - 1 WHEN n <= %3 + %4 THEN n - %3 - 1 ELSE (n - %3 - %4 - 1) / %5 END AS place "
        "FROM (SELECT id, CAST(substr(title, 7) AS INTEGER) AS n FROM videos WHERE title LIKE 'Video %')) AS m")
                                .arg(f.videos)
                                .arg(f.playlists)
                                .arg(L)
                                .arg(S)
                                .arg(std::max(rest, 1));
    // The rows are written before "start" is sent, so the library is complete when sync begins.
    if (const QString error = runAll(device, {{{"cmd", "register"}, {"email", f.email}, {"password", f.password}},
                                              {{"cmd", "exec"}, {"sql", library}},
                                              {{"cmd", "start"}}});
        !error.isEmpty())
        return QStringLiteral("first device: ") + error;
    // A video counts as posted once it has a cloud id, so the wait ends when every one has.
    if (const QString error = tickUntil(device, QStringLiteral("SELECT COUNT(*) FROM videos WHERE cloud_video_id IS NOT NULL"),
                                        QString::number(f.videos));
        !error.isEmpty())
        return QStringLiteral("first device: ") + error;
    // The process must have ended before the caller goes on, so that nothing still holds the files
    // in its home.
    if (!device.quit())
        return QStringLiteral("the first device did not end");
    return {};
}

QString prepareSecondDevice(ServiceFixture &service, const QString &home, const FamilyLibrary &f, const QString &clip)
{
    SyncDeviceProcess device(service.baseUrl().toString(), home, QStringLiteral("family-library-second"));
    if (!device.start())
        return QStringLiteral("the second device did not start");
    if (const QString error = runAll(device, {{{"cmd", "login"}, {"email", f.email}, {"password", f.password}},
                                              {{"cmd", "start"}}});
        !error.isEmpty())
        return QStringLiteral("second device: ") + error;
    // The library puts each video in exactly one playlist, so the number of links equals the
    // number of videos once everything has arrived.
    if (const QString error = tickUntil(device, QStringLiteral("SELECT COUNT(*) FROM playlist_videos"), QString::number(f.videos));
        !error.isEmpty())
        return QStringLiteral("second device: ") + error;
    // Ids are local to a device, so this one is read here. Asking for a cloud id passes over a
    // profile that exists only on this device.
    const QString profile = device.sql(QStringLiteral(
        "SELECT id FROM profiles WHERE cloud_profile_id IS NOT NULL AND cloud_profile_id <> '' ORDER BY id LIMIT 1"));
    if (profile.isEmpty())
        return QStringLiteral("second device: no family profile");
    // The last video of the long playlist and the last of the short one: with 100 and 10 these are
    // "Video 0100" and "Video 0110". Only these two are given the clip's file.
    const QString withClip = QStringLiteral("%1, %2").arg(quoted(FamilyLibrary::videoTitle(f.longPlaylist)),
                                                        quoted(FamilyLibrary::videoTitle(f.longPlaylist + f.shortPlaylist)));
    // The three values go in with a single arg() call, so a percent sign in the clip's path is not
    // taken for a place marker. INSERT OR REPLACE overwrites settings the device may already have
    // stored.
    const QString settings =
        QStringLiteral("UPDATE videos SET file_path = %1 WHERE title IN (%2);"
                       "INSERT OR REPLACE INTO app_settings (key, value) VALUES "
                       "('profile_auto_select', 'true'), ('active_profile_id', '%3'), "
                       "('help_seen_library', 'true'), ('help_seen_playlist', 'true'), "
                       "('help_seen_player', 'true'), ('consent_policy_version', '2026-08-27'), "
                       "('consent_accepted_at', '2026-12-16T00:00:00Z'), ('age_band', 'adult')")
            .arg(quoted(clip), withClip, profile);
    if (const QString error = runAll(device, {{{"cmd", "exec"}, {"sql", settings}}}); !error.isEmpty())
        return QStringLiteral("second device: ") + error;
    if (!device.quit())
        return QStringLiteral("the second device did not end");
    return {};
}

// Setting the XDG folders as well as HOME matters, because values inherited from the user's
// session would otherwise win over the defaults under HOME. It only fills in the environment and
// creates no folders.
void useSyncDeviceFolders(QProcessEnvironment &env, const QString &home)
{
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/cache"));
    env.insert(QStringLiteral("XDG_STATE_HOME"), home + QStringLiteral("/state"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/run"));
    env.insert(QStringLiteral("PALVO_TEST_HOOK"), home + QStringLiteral("/run/hook"));
}
