#include "session_loader.h"

#include "player_store.h"

#include "features/player/player_links.h"

#include <cmath>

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
    m_store.getSetting(QStringLiteral("resume_enabled"), m_guard([this, playlistId, videoId, done](const DbResult<std::optional<QString>> &r) {
        if (!r.ok())
            return failed(r.error().message);
        const std::optional<qint64> profile = m_links.activeProfile ? m_links.activeProfile() : std::nullopt;
        if (r.value().value_or(QStringLiteral("true")) != QLatin1String("true") || !profile)
            return readSettings(playlistId, videoId, done);
        const QString playlist = playlistId ? QString::number(*playlistId) : QString();
        writeSettings(m_store, {{lastPlayedVideoKey(*profile), QString::number(videoId)}, {lastPlayedPlaylistKey(*profile), playlist}},
                      m_guard([this, playlistId, videoId, done](const DbResult<std::monostate> &w) {
                          if (!w.ok())
                              return failed(w.error().message);
                          readSettings(playlistId, videoId, done);
                      }));
    }));
}

void SessionLoader::reloadQueue(qint64 playlistId, std::function<void(const QList<Video> &)> done)
{
    m_store.playlistVideos(playlistId, m_guard([done](const DbResult<QList<Video>> &r) {
        if (!r.ok())
            return logPlayerFailure(QStringLiteral("reloadQueue"), r.error().message);
        done(PlayQueue::withoutRepeats(r.value()));
    }));
}

void SessionLoader::readSettings(std::optional<qint64> playlistId, qint64 videoId, Done done)
{
    const QStringList keys{QStringLiteral("rest_seconds"), QStringLiteral("volume"), QStringLiteral("loop_mode")};
    ::readSettings(m_store, keys, m_guard([this, playlistId, videoId, done](const DbResult<QList<std::optional<QString>>> &r) {
        if (!r.ok())
            return failed(r.error().message);
        Session session;
        bool restOk = false;
        const int restSeconds = r.value()[0].value_or(QString()).trimmed().toInt(&restOk);
        session.restSeconds = restOk ? restSeconds : 0;
        bool volumeOk = false;
        const double volume = r.value()[1].value_or(QString()).trimmed().toDouble(&volumeOk);
        session.volume = volumeOk && std::isfinite(volume) ? volume : 100.0;
        session.loopMode = LoopModes::fromSetting(r.value()[2]);
        buildQueue(playlistId, videoId, [session, done](PlayQueue::Start start) mutable {
            session.start = std::move(start);
            done(session);
        });
    }));
}

void SessionLoader::buildQueue(std::optional<qint64> playlistId, qint64 videoId, std::function<void(PlayQueue::Start)> done)
{
    auto alone = [this, videoId, done](QList<Video> fallback) {
        m_store.video(videoId, m_guard([done, fallback](const DbResult<std::optional<Video>> &r) {
            if (!r.ok())
                return failed(r.error().message);
            done(PlayQueue::alone(r.value(), fallback));
        }));
    };
    if (!playlistId)
        return alone({});
    m_store.playlistVideos(*playlistId, m_guard([videoId, done, alone](const DbResult<QList<Video>> &r) {
        if (!r.ok())
            return failed(r.error().message);
        if (std::optional<PlayQueue::Start> start = PlayQueue::fromPlaylist(r.value(), videoId))
            return done(*start);
        alone(PlayQueue::withoutRepeats(r.value()));
    }));
}
