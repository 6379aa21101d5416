#include "entry_opener.h"

#include "player_store.h"

#include "core/log.h"
#include "core/platform/media_player.h"

#include <QFileInfo>

EntryOpener::EntryOpener(PlayerStore &store, const PlayerLinks &links, ShowError showError)
    : m_store(store), m_showError(std::move(showError)), m_cloud(store, links)
{
}

void EntryOpener::open(const Video &video, RowRead rowRead)
{
    ++m_ticket;
    reread(video.id, std::move(rowRead));
}

void EntryOpener::reread(qint64 videoId, RowRead rowRead)
{
    const quint64 ticket = m_ticket;
    m_store.videoState(videoId, m_guard([this, ticket, rowRead](const DbResult<std::optional<VideoState>> &r) {
        if (!current(ticket))
            return;
        if (!r.ok())
            return logPlayerFailure(QStringLiteral("open"), r.error().message);
        rowRead(r.value());
    }));
}

void EntryOpener::openSource(const Video &video, MediaPlayer &engine, std::optional<qint64> start, double rate)
{
    // The video streamed before stops filling and is kept when complete.
    m_cloud.settle();
    const bool local = video.kind == QLatin1String("local");
    const bool site = video.kind == QLatin1String("youtube_embed");
    const bool hasPath = video.filePath && !video.filePath->isEmpty();
    if (local && hasPath && QFileInfo::exists(*video.filePath))
        return openIn(engine, *video.filePath, start, rate, false);
    if (site && video.youtubeId && !video.youtubeId->isEmpty())
        return openIn(engine, *video.youtubeId, start, rate, false);
    // Nothing of this entry opens now: the entry before must not go on showing, or
    // playing, under its title.
    engine.stop();
    if (local && video.cloudVideoId && !video.cloudVideoId->isEmpty()) {
        const quint64 ticket = m_ticket;
        return m_cloud.open(video, {[this, live = m_guard.live(), ticket] { return live() && current(ticket); }, m_showError,
                                    [this, &engine, start, rate](const QString &source) { openIn(engine, source, start, rate, true); }});
    }
    m_showError(local && hasPath ? PlaybackError::fileMissing : PlaybackError::notDownloadedYet);
}

void EntryOpener::openIn(MediaPlayer &engine, const QString &source, std::optional<qint64> start, double rate, bool isAddress)
{
    const quint64 ticket = m_ticket;
    engine.open(source, start && *start >= 1 ? start : std::nullopt,
                m_guard([this, ticket, source, isAddress](const QString &error) {
                    if (!current(ticket) || error.isEmpty())
                        return;
                    if (isAddress)
                        palvoLog("Player", QStringLiteral("open failed (%1): %2").arg(source, error));
                    else
                        palvoLog("Player", QStringLiteral("open failed: ") + error);
                    m_showError(PlaybackError::openFailed);
                }));
    engine.setRate(rate);
}

void EntryOpener::stop()
{
    m_cloud.settle();
    m_guard.stop();
}
