/*
 * Starts a session from three independent answers: what to remember as last played, the settings
 * and the queue. Each answer fills its slot in a shared record and calls the same finishing step,
 * which goes on only once every slot is filled, so their order of arrival does not matter. The
 * queue may take two reads in a row, the playlist and then the single video.
 */
#include "session_loader.h"

#include "player_store.h"

#include "features/player/player_links.h"
#include "features/settings/model/settings_repository.h"

#include <cmath>
#include <memory>
#include <utility>

namespace {

void failed(const QString &error)
{
    logPlayerFailure(QStringLiteral("loadSession"), error);
}

} // namespace

QString SessionLoader::lastPlayedVideoKey(qint64 profileId)
{
    return QStringLiteral("last_played_video_id:%1").arg(profileId);
}

QString SessionLoader::lastPlayedPlaylistKey(qint64 profileId)
{
    return QStringLiteral("last_played_playlist_id:%1").arg(profileId);
}

void SessionLoader::load(std::optional<qint64> playlistId, qint64 videoId, Done done)
{
    // The three reads are asked at once, so the worker answers them in one go; the
    // first failure ends the load.
    struct Reads
    {
        // Unset means the setting has not been answered yet, which differs from an answered but
        // empty list.
        std::optional<QList<std::pair<QString, QString>>> played; // empty: nothing to remember
        std::optional<Session> settings;
        std::optional<PlayQueue::Start> start;
        bool failed = false;
    };
    auto reads = std::make_shared<Reads>();
    const auto fail = [reads](const QString &error) {
        // Only the first failure is logged; the flag also makes later answers stop in finish.
        if (!std::exchange(reads->failed, true))
            failed(error);
    };
    // The live check is captured by value because done may stop the loader; it is asked again
    // after done, before the members are used for the write.
    const auto finish = [this, reads, done, live = m_guard.live()] {
        if (reads->failed || !reads->played || !reads->settings || !reads->start)
            return;
        Session session = *reads->settings;
        // Moving out of the shared record is fine here, as only the last of the three answers gets
        // this far.
        session.start = std::move(*reads->start);
        done(session);
        // Written once the session is handed over: the entry's own reads, which the
        // first frame waits for, are then queued before this write and its commit.
        if (reads->played->isEmpty() || !live())
            return;
        writeSettings(m_store, *reads->played, m_guard([](const DbResult<std::monostate> &w) {
            if (!w.ok())
                failed(w.error().message);
        }));
    };
    m_store.getSetting(SettingKeys::resumeEnabled.name(), m_guard([this, playlistId, videoId, reads, fail, finish](const DbResult<std::optional<QString>> &r) {
        if (!r.ok())
            return fail(r.error().message);
        // The profile is asked for when the answer lands, and the link may be unset; without a
        // profile nothing is remembered.
        const std::optional<qint64> profile = m_links.activeProfile ? m_links.activeProfile() : std::nullopt;
        reads->played.emplace();
        // For profile 3 playing video 42 outside a playlist, the video key ending in ":3" gets
        // "42" and the playlist key gets an empty text, which replaces the id of a playlist played
        // earlier.
        if (SettingKeys::resumeEnabled.read(r.value()) && profile)
            *reads->played = {{lastPlayedVideoKey(*profile), QString::number(videoId)},
                              {lastPlayedPlaylistKey(*profile), playlistId ? QString::number(*playlistId) : QString()}};
        finish();
    }));
    readSettings([reads, fail, finish](const DbResult<Session> &r) {
        if (!r.ok())
            return fail(r.error().message);
        reads->settings = r.value();
        finish();
    });
    buildQueue(playlistId, videoId, fail, [reads, finish](PlayQueue::Start start) {
        reads->start = std::move(start);
        finish();
    });
}

// On a failure done does not run, so the caller keeps the queue it has.
void SessionLoader::reloadQueue(qint64 playlistId, std::function<void(const QList<Video> &)> done)
{
    m_store.playlistVideos(playlistId, m_guard([done](const DbResult<QList<Video>> &r) {
        if (!r.ok())
            return logPlayerFailure(QStringLiteral("reloadQueue"), r.error().message);
        done(withoutRepeats(r.value()));
    }));
}

void SessionLoader::readSettings(std::function<void(const DbResult<Session> &)> done)
{
    namespace K = SettingKeys;
    // The order here fixes the indexes 0, 1 and 2 used to read the answers below.
    const QStringList keys{K::restSeconds.name(), K::volume.name(), K::loopMode.name()};
    ::readSettings(m_store, keys, m_guard([done](const DbResult<QList<std::optional<QString>>> &r) {
        if (!r.ok())
            return done(failure(r.error()));
        Session session;
        session.restSeconds = K::restSeconds.read(r.value()[0]);
        session.volume = K::volume.read(r.value()[1]);
        session.loopMode = K::loopMode.read(r.value()[2]);
        done(session);
    }));
}

void SessionLoader::buildQueue(std::optional<qint64> playlistId, qint64 videoId, Fail fail,
                               std::function<void(PlayQueue::Start)> done)
{
    // Second step or only step: looks the video up by itself and hands over the playlist's
    // entries, if there are any, as the fallback.
    auto alone = [this, videoId, fail, done](QList<Video> fallback) {
        m_store.video(videoId, m_guard([fail, done, fallback](const DbResult<std::optional<Video>> &r) {
            if (!r.ok())
                return fail(r.error().message);
            done(PlayQueue::alone(r.value(), fallback));
        }));
    };
    if (!playlistId)
        return alone({});
    m_store.playlistVideos(*playlistId, m_guard([videoId, fail, done, alone](const DbResult<QList<Video>> &r) {
        if (!r.ok())
            return fail(r.error().message);
        // When the playlist yields no start for this video, the lookup of the video alone takes
        // over.
        if (std::optional<PlayQueue::Start> start = PlayQueue::fromPlaylist(r.value(), videoId))
            return done(*start);
        alone(withoutRepeats(r.value()));
    }));
}
