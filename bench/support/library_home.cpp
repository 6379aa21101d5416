/*
 * Builds the home by queueing JSON commands for a sync device and replaying them one at a time,
 * stopping at the first answer whose "ok" is not true. Thumbnails are made while the queue is
 * built, so a failing ffmpeg run ends the work before any command is sent. File paths, durations
 * and settings go in last, as one SQL batch, because the UPDATEs need the rows that the addVideo
 * steps create. The socket class at the end is independent of this.
 */
#include "support/library_home.h"

#include "service_fixture.h"
#include "sync_device_process.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>

namespace {

// Makes an SQL string literal by doubling inner quotes: it's becomes 'it''s'.
QString quoted(QString text)
{
    return QLatin1Char('\'') + text.replace(QLatin1Char('\''), QStringLiteral("''")) + QLatin1Char('\'');
}

} // namespace

QString prepareLibraryHome(const QString &home, const QList<LibraryClip> &clips)
{
    // Declared before the device, so it is destroyed after it and outlives every call below.
    ServiceFixture service;
    if (!service.isRunning()) {
        std::fprintf(stderr, "palvo-service: %s\n", qPrintable(service.errorText()));
        return {};
    }
    SyncDeviceProcess device(service.baseUrl().toString(), home, QStringLiteral("bench-library-device"));
    if (!device.start())
        return {};
    const QString data = home + QStringLiteral("/data/Palvo/Palvo");
    QDir().mkpath(data + QStringLiteral("/thumbnails"));
    QList<QJsonObject> steps{{{"cmd", "register"}, {"email", "bench@example.org"}, {"password", "dance2gether"}},
                             {{"cmd", "edit"}, {"op", "createPlaylist"}, {"name", "Warm-up"}, {"color", 2}}};
    QString files;
    for (int i = 0; i < clips.size(); ++i) {
        // The title is also the key of the UPDATE below, so clips need distinct base names;
        // "a/spin.v2.mp4" gives "spin.v2".
        const QString title = QFileInfo(clips[i].path).completeBaseName();
        const QString thumbnail = data + QStringLiteral("/thumbnails/bench-%1.jpg").arg(i);
        QProcess ffmpeg;
        ffmpeg.start(QStringLiteral("ffmpeg"), {QStringLiteral("-nostdin"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                                                QStringLiteral("-y"), QStringLiteral("-i"), clips[i].path,
                                                QStringLiteral("-frames:v"), QStringLiteral("1"), QStringLiteral("-vf"),
                                                QStringLiteral("scale=320:-2"), thumbnail});
        // Allows two minutes per clip; a program that cannot be started also ends up here.
        if (!ffmpeg.waitForFinished(120000) || ffmpeg.exitCode() != 0) {
            std::fprintf(stderr, "no thumbnail of %s\n", qPrintable(clips[i].path));
            return {};
        }
        steps.append({{"cmd", "edit"}, {"op", "addVideo"}, {"title", title}, {"playlist", "Warm-up"}});
        // The first arg call fills %1 and %2 together, the later ones %3 and %4 in turn.
        files += QStringLiteral("UPDATE videos SET file_path = %1, thumbnail_path = %2, duration_ms = %3 WHERE title = %4; ")
                     .arg(quoted(clips[i].path), quoted(thumbnail)).arg(clips[i].durationMs).arg(quoted(title));
    }
    steps.append({{"cmd", "exec"},
                  {"sql", files
                              + QStringLiteral("INSERT OR REPLACE INTO app_settings (key, value) VALUES "
                                               "('profile_auto_select', 'true'), ('active_profile_id', '1'), "
                                               "('help_seen_library', 'true'), ('help_seen_playlist', 'true'), "
                                               "('help_seen_player', 'true'), ('consent_policy_version', '2026-08-27'), "
                                               "('consent_accepted_at', '2026-12-16T00:00:00Z'), ('age_band', 'adult')")}});
    for (const QJsonObject &step : steps) {
        const QJsonObject answer = device.call(step);
        if (!answer.value(QStringLiteral("ok")).toBool()) {
            std::fprintf(stderr, "preparing the library home: %s\n",
                         qPrintable(QJsonDocument(answer).toJson(QJsonDocument::Compact)));
            return {};
        }
    }
    // The home is handed over only once the device has quit successfully.
    if (!device.quit())
        return {};
    return home;
}

ClosedPort::ClosedPort() : m_fd(::socket(AF_INET, SOCK_STREAM, 0))
{
    // Zeroed, so the port asked for is 0 and the kernel picks a free one, which getsockname reads
    // back. If either call fails, port() stays 0.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(m_fd, reinterpret_cast<sockaddr *>(&a), len) == 0
        && ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&a), &len) == 0)
        m_port = ntohs(a.sin_port);
}

// The descriptor is held until here, which keeps the port bound for the object's lifetime.
ClosedPort::~ClosedPort()
{
    ::close(m_fd);
}
