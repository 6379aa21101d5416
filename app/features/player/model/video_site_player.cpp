/*
 * Keeps a playback position for an embedded page that reports only now and then. An open entry
 * waits for attach, which hands the page the stored rate, volume and position and then starts it.
 * From there report resets a base position and a stopwatch, and a periodic tick advances the shown
 * position from those two and the rate. Seeks and opens made without a page only store the
 * position for attach. Completions may arrive late, so they compare the page, and for an open also
 * the open count, before acting.
 */
#include "video_site_player.h"

#include "youtube_bridge.h"

#include <cmath>

namespace {

qint64 secondsToMs(double seconds) { return std::llround(seconds * 1000.0); }

} // namespace

double snapToYoutubeRate(double x)
{
    static constexpr double kRates[] = {0.25, 0.5, 0.75, 1.0, 1.25, 1.5, 1.75, 2.0};
    // Starts at the lowest rate and moves up only on a strictly smaller distance: 1.1 gives 1.0
    // (0.1 away against 0.15), 1.125 stays at 1.0, and 3.0 ends at 2.0.
    double best = kRates[0];
    for (double rate : kRates)
        if (std::abs(rate - x) < std::abs(best - x))
            best = rate;
    return best;
}

VideoSitePlayer::VideoSitePlayer(Clock &clock, QObject *parent) : MediaPlayer(parent), m_clock(clock) {}

VideoSitePlayer::~VideoSitePlayer() = default;

void VideoSitePlayer::open(const QString &, std::optional<qint64> startMs, OpenDone done)
{
    // The earlier open is answered before its callback is overwritten; otherwise its caller would
    // never hear back.
    finishOpen(QStringLiteral("replaced by a later open"));
    m_open = true;
    m_openDone = std::move(done);
    m_positionMs = startMs.value_or(0);
    m_durationMs = 0;
    if (!m_bridge) {
        // A fresh page reports for itself.
        m_playing = false;
        m_contentActive = true;
        return;
    }
    // The attached page moves to the new entry's start at once; it reloads for a
    // new id and reports ready again.
    m_awaitingPage = true;
    YoutubeBridge *page = m_bridge;
    // A later open or a stop raises the count, so this seek's completion can't start playback for
    // an entry already left.
    const quint64 count = ++m_openCount;
    page->seek(double(m_positionMs) / 1000.0, [self = QPointer<VideoSitePlayer>(this), page, count] {
        if (self && self->m_bridge == page && self->m_openCount == count)
            page->play();
    });
}

void VideoSitePlayer::finishOpen(const QString &error)
{
    // Taken out before the call, so it runs at most once even if the callback opens or stops
    // again.
    if (auto done = std::exchange(m_openDone, nullptr))
        done(error);
}

void VideoSitePlayer::play()
{
    if (m_bridge)
        m_bridge->play();
}

void VideoSitePlayer::pause()
{
    if (m_bridge)
        m_bridge->pause();
}

void VideoSitePlayer::seek(qint64 positionMs)
{
    YoutubeBridge *page = m_bridge;
    if (page) {
        // The estimate restarts from the target at once, and report leaves this base alone for 600
        // ms after this moment.
        m_lastSeekUs = m_clock.nowUs();
        m_baseMs = positionMs;
        m_stopwatchStartUs = m_clock.nowUs();
    }
    // Listeners run inside this signal and may detach the page, hence the second look at m_bridge
    // before the page is told.
    movePosition(positionMs);
    // Without a page the ready report sends it there.
    if (page && page == m_bridge)
        page->seek(double(positionMs) / 1000.0);
}

void VideoSitePlayer::setRate(double rate)
{
    m_rate = snapToYoutubeRate(rate);
    if (m_bridge && !m_awaitingPage)
        m_bridge->setRate(m_rate);
}

void VideoSitePlayer::setVolume(double volume)
{
    m_volume = volume;
    if (m_bridge && !m_awaitingPage)
        m_bridge->setVolume(m_volume);
}

void VideoSitePlayer::stop()
{
    m_open = false;
    m_awaitingPage = false;
    ++m_openCount;
    stopEstimate();
    finishOpen(QStringLiteral("stopped"));
}

void VideoSitePlayer::attach(YoutubeBridge *page, double durationSeconds)
{
    if (!m_open || !page)
        return;
    m_bridge = page;
    m_awaitingPage = false;
    stopEstimate();
    m_baseMs = m_positionMs;
    if (durationSeconds > 0) {
        m_durationMs = secondsToMs(durationSeconds);
        Q_EMIT durationChanged(m_durationMs);
    }
    finishOpen(QString());
    // Rate, volume, the position, then play: each once the page has run the one before.
    auto still = [self = QPointer<VideoSitePlayer>(this), page] { return self && self->m_bridge == page; };
    page->setRate(m_rate, [this, page, still] {
        if (!still())
            return;
        page->setVolume(m_volume, [this, page, still] {
            if (!still())
                return;
            if (m_positionMs > 0)
                page->seek(double(m_positionMs) / 1000.0, [page, still] {
                    if (still())
                        page->play();
                });
            else
                page->play();
        });
    });
}

void VideoSitePlayer::report(double positionSeconds, bool playing, bool contentActive)
{
    if (!m_open)
        return;
    m_awaitingPage = false; // the page in place speaks for the open entry
    const qint64 position = secondsToMs(positionSeconds);
    const bool wasActive = active();
    const bool nowActive = playing && contentActive;
    const qint64 now = m_clock.nowUs();
    const bool recentSeek = m_lastSeekUs && now - *m_lastSeekUs < kRecentSeekUs;
    if (!recentSeek) {
        m_baseMs = position;
        m_stopwatchStartUs = now;
    }
    if (!nowActive) {
        stopEstimate();
    } else if (!m_estimateTimer) {
        if (!m_stopwatchStartUs)
            m_stopwatchStartUs = now;
        m_estimateTimer = m_clock.periodic(kEstimatePeriodUs, [this] { onEstimateTick(); });
    }
    const bool playingMoved = playing != m_playing;
    const bool activityMoved = playingMoved || contentActive != m_contentActive;
    m_playing = playing;
    m_contentActive = contentActive;
    // A slot may delete the player during the first signal; the guard keeps the later steps off a
    // dead object.
    const QPointer<VideoSitePlayer> self(this);
    if (activityMoved)
        Q_EMIT activityChanged(playing, contentActive);
    if (self && playingMoved)
        Q_EMIT playingChanged(playing);
    // Stopping ends the estimate: the page's own position is the one to show.
    if (self && wasActive && !nowActive && !recentSeek)
        movePosition(position);
}

void VideoSitePlayer::ended()
{
    if (m_open)
        Q_EMIT completedChanged(true);
}

void VideoSitePlayer::detach(YoutubeBridge *page)
{
    if (page && page == m_bridge) {
        m_bridge = nullptr;
        m_awaitingPage = false;
        stopEstimate();
    }
}

void VideoSitePlayer::movePosition(qint64 positionMs)
{
    m_positionMs = positionMs;
    Q_EMIT positionChanged(positionMs);
}

qint64 VideoSitePlayer::stopwatchMs() const
{
    return m_stopwatchStartUs ? (m_clock.nowUs() - *m_stopwatchStartUs) / 1000 : 0;
}

void VideoSitePlayer::onEstimateTick()
{
    if (!active())
        return;
    // With base 10000 ms, 400 ms on the stopwatch and rate 1.5 the estimate is 10600 ms. A shown
    // 10900 ms stays, since 300 ms back is under the limit, while a shown 11400 ms would move
    // back.
    const qint64 estimate = m_baseMs + std::llround(double(stopwatchMs()) * m_rate);
    if (estimate < m_positionMs && m_positionMs - estimate < kEstimateBackstepMs)
        return;
    // A duration of 0 means not known yet and sets no limit; past a known end the last position
    // stays.
    if (m_durationMs > 0 && estimate > m_durationMs)
        return;
    movePosition(estimate);
}

void VideoSitePlayer::stopEstimate()
{
    m_estimateTimer.reset();
    m_stopwatchStartUs.reset();
}
