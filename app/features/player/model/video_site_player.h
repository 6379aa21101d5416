#pragma once

#include "core/platform/media_player.h"
#include "core/time/clock.h"

#include <QPointer>

#include <memory>
#include <optional>

class YoutubeBridge;

// The playback rate the video site offers nearest to x (0.25 to 2.0 in steps of
// 0.25); half-way values take the lower rate.
double snapToYoutubeRate(double x);

// The video-site entry as a media engine: drives the embedded page through its
// bridge and estimates the position between the page's sparse reports on a 40 ms
// stopwatch. The page attaches when it is ready and detaches when it goes; until
// then play and pause do nothing and a seek only moves the position, which the
// page is sent to once it is ready. Reports arrive only while an entry is open.
// UI thread only.
class VideoSitePlayer : public MediaPlayer
{
    Q_OBJECT

public:
    static constexpr qint64 kEstimatePeriodUs = 40'000;
    // Page reports this soon after our own seek still show the old position.
    static constexpr qint64 kRecentSeekUs = 600'000;
    // An estimate this little behind the shown position is a jitter, not a jump back.
    static constexpr qint64 kEstimateBackstepMs = 700;

    explicit VideoSitePlayer(Clock &clock, QObject *parent = nullptr);
    ~VideoSitePlayer() override;

    // source is the site's video id; the attached page (if any) goes to startMs and plays.
    void open(const QString &source, std::optional<qint64> startMs, OpenDone done) override;
    void play() override;
    void pause() override;
    void seek(qint64 positionMs) override;
    // Snapped to the site's rates.
    void setRate(double rate) override;
    void setVolume(double volume) override;
    void setProperty(const QString &, const QString &) override {}
    // Closes the entry: reports stop, the estimate stops. The page stays attached.
    void stop() override;

    // The page's own reports.
    void attach(YoutubeBridge *page, double durationSeconds);
    void report(double positionSeconds, bool playing, bool contentActive);
    void ended();
    void detach(YoutubeBridge *page);

    bool isOpen() const { return m_open; }
    bool isPlaying() const { return m_playing; }
    bool isContentActive() const { return m_contentActive; }
    double rate() const { return m_rate; }

Q_SIGNALS:
    // What the page reports changed: whether it plays, and whether the video itself
    // shows (not an advert or a notice). Comes before playingChanged.
    void activityChanged(bool playing, bool contentActive);

private:
    bool active() const { return m_playing && m_contentActive; }
    void movePosition(qint64 positionMs);
    void stopEstimate();
    void onEstimateTick();
    qint64 stopwatchMs() const;
    void finishOpen(const QString &error);

    Clock &m_clock;
    YoutubeBridge *m_bridge = nullptr;
    bool m_open = false;
    // Rate and volume wait for the page of a new entry: the attached one is on its way out.
    bool m_awaitingPage = false;
    OpenDone m_openDone;
    quint64 m_openCount = 0;

    bool m_playing = false;
    bool m_contentActive = true;
    qint64 m_positionMs = 0;
    qint64 m_durationMs = 0;
    double m_rate = 1.0;
    double m_volume = 100.0;

    qint64 m_baseMs = 0;
    std::optional<qint64> m_stopwatchStartUs;
    std::unique_ptr<ClockTimer> m_estimateTimer;
    std::optional<qint64> m_lastSeekUs;
};
