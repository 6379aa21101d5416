/*
 * Opens one entry at a time in two steps: open() reads the stored row, and openSource(), called
 * from the row's callback, starts the source. For a local file the media player already holds the
 * file by then, and m_early carries that head start from the first step to the second. Each open()
 * raises m_ticket, and callbacks compare the ticket they captured with it, so late answers fall
 * away. Failures are logged and reach the page through m_showError.
 */
#include "entry_opener.h"

#include "player_store.h"

#include "core/log.h"
#include "core/platform/media_player.h"

#include <QFileInfo>

EntryOpener::EntryOpener(PlayerStore &store, const PlayerLinks &links, ShowError showError)
    : m_store(store), m_showError(std::move(showError)), m_cloud(store, links)
{
}

namespace {

bool isLocalFile(const Video &video)
{
    // The kind alone is not enough: a local video may have no path, or a path whose file has been
    // removed.
    return video.kind == QLatin1String("local") && video.filePath && !video.filePath->isEmpty()
        && QFileInfo::exists(*video.filePath);
}

} // namespace

void EntryOpener::open(const Video &video, MediaPlayer &media, RowRead rowRead)
{
    const quint64 ticket = ++m_ticket;
    m_early.reset();
    if (isLocalFile(video)) {
        // What the file needs is in the queue; only where it starts waits for the row.
        m_early = Early{ticket, &media, *video.filePath};
        media.openHeld(*video.filePath, m_guard([this, ticket, path = *video.filePath](const QString &error) {
            if (!current(ticket) || error.isEmpty())
                return;
            // Once the row has been read, or openSource() has taken m_early, the error is reported
            // at once.
            if (m_early && m_early->ticket == ticket && !m_early->rowRead)
                m_early->failure = error; // told once the entry shows, or it would be cleared
            else
                openFailed(path, error, false);
        }));
    }
    m_store.videoState(video.id, m_guard([this, ticket, rowRead = std::move(rowRead)](const DbResult<std::optional<VideoState>> &r) {
        if (!current(ticket))
            return;
        if (!r.ok()) {
            // Nothing of the entry opens: the file held for it goes, its answer unheard.
            if (std::optional<Early> early = std::exchange(m_early, std::nullopt)) {
                // A higher ticket makes current() false in the openHeld() callback still pending.
                ++m_ticket;
                early->media->stop();
            }
            return logPlayerFailure(QStringLiteral("open"), r.error().message);
        }
        if (m_early)
            m_early->rowRead = true;
        rowRead(r.value());
    }));
}

void EntryOpener::reread(qint64 videoId, RowRead rowRead)
{
    // The ticket is taken but not raised: a reread leaves a pending open valid, while a newer open
    // makes the reread stale.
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
    // The exchange empties m_early whether or not it matches. The held file is used only for the
    // same ticket, engine and path; otherwise the source is opened afresh below.
    if (std::optional<Early> early = std::exchange(m_early, std::nullopt);
        early && early->ticket == m_ticket && early->media == &engine && hasPath && early->path == *video.filePath) {
        // A start below 1 ms is passed as none: 0 becomes none, 1500 stays 1500.
        engine.startHeld(start && *start >= 1 ? start : std::nullopt, rate);
        if (early->failure)
            openFailed(early->path, *early->failure, false);
        return;
    }
    if (local && hasPath && QFileInfo::exists(*video.filePath))
        return openIn(engine, *video.filePath, start, rate, false);
    if (site && video.youtubeId && !video.youtubeId->isEmpty())
        return openIn(engine, *video.youtubeId, start, rate, false);
    // Nothing of this entry opens now: the entry before must not go on showing, or
    // playing, under its title.
    engine.stop();
    if (local && video.cloudVideoId && !video.cloudVideoId->isEmpty()) {
        // The first hook calls live() before current(), because current() reads members that are
        // gone once the opener is destroyed.
        const quint64 ticket = m_ticket;
        return m_cloud.open(video, {[this, live = m_guard.live(), ticket] { return live() && current(ticket); }, m_showError,
                                    [this, &engine, start, rate](const QString &source) { openIn(engine, source, start, rate, true); }});
    }
    // A local video with a path gets here when its file does not exist; anything else had nothing
    // to open.
    m_showError(local && hasPath ? PlaybackError::fileMissing : PlaybackError::notDownloadedYet);
}

void EntryOpener::openIn(MediaPlayer &engine, const QString &source, std::optional<qint64> start, double rate, bool isAddress)
{
    const quint64 ticket = m_ticket;
    engine.open(source, start && *start >= 1 ? start : std::nullopt,
                m_guard([this, ticket, source, isAddress](const QString &error) {
                    if (current(ticket) && !error.isEmpty())
                        openFailed(source, error, isAddress);
                }));
    engine.setRate(rate);
}

void EntryOpener::openFailed(const QString &source, const QString &error, bool isAddress)
{
    if (isAddress)
        palvoLog("Player", QStringLiteral("open failed (%1): %2").arg(source, error));
    else
        palvoLog("Player", QStringLiteral("open failed: ") + error);
    m_showError(PlaybackError::openFailed);
}

void EntryOpener::stop()
{
    m_early.reset();
    m_cloud.settle();
    // From here wrapped callbacks no longer run and current() is false for every ticket.
    m_guard.stop();
}
