#include "player_controller.h"

#include "features/metronome/model/metronome_audio.h"
#include "youtube_bridge.h"
#include "youtube_rate.h"

#include "core/log.h"
#include "core/media/media_types.h"

#include <QFileInfo>
#include <QPointer>
#include <QSet>

#include <cmath>

namespace {

constexpr qint64 kSecondUs = 1'000'000;
constexpr qint64 kEstimatePeriodUs = 40'000;
constexpr qint64 kRecentSeekUs = 600'000;
constexpr qint64 kEstimateBackstepMs = 700;
constexpr qint64 kMinAbLengthMs = 500;

// Settings store reals the way they read back: "100.0", "42.5".
QString decimalReal(double value)
{
    QString text = QString::number(value, 'g', QLocale::FloatingPointShortest);
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')))
        text += QLatin1String(".0");
    return text;
}

qint64 secondsToMs(double seconds) { return std::llround(seconds * 1000.0); }

// A service of another subsystem, or null while it does not exist.
template<typename T>
T *ask(const std::function<T *()> &get)
{
    return get ? get() : nullptr;
}

} // namespace

PlayerController::PlayerController(PlayerControllerDeps deps, QObject *parent)
    : QObject(parent),
      m_deps(std::move(deps)),
      m_store(m_deps.ownedStore ? *m_deps.ownedStore : *m_deps.store),
      m_timers(*m_deps.timers),
      m_media(std::move(m_deps.mediaPlayer)),
      m_beats(*m_deps.timers, [this] { onBeat(); })
{
    Q_ASSERT(m_media);
    m_media->setProperty(QStringLiteral("hwdec"), QStringLiteral("auto-safe"));
    connect(m_media.get(), &MediaPlayer::playingChanged, this, &PlayerController::onMediaPlaying);
    connect(m_media.get(), &MediaPlayer::positionChanged, this, [this](qint64 ms) {
        update([&](PlayerState &s) { s.position = ms; });
        if (!m_disposed)
            onPositionTick(ms);
    });
    connect(m_media.get(), &MediaPlayer::durationChanged, this,
            [this](qint64 ms) { update([&](PlayerState &s) { s.duration = ms; }); });
    connect(m_media.get(), &MediaPlayer::completedChanged, this, [this](bool completed) {
        if (completed && !m_disposed)
            onCompleted();
    });
    connect(m_media.get(), &MediaPlayer::widthChanged, this, [this](int w) {
        update([&](PlayerState &s) { s.videoWidth = w > 0 ? std::optional<int>(w) : std::nullopt; });
    });
    connect(m_media.get(), &MediaPlayer::heightChanged, this, [this](int h) {
        update([&](PlayerState &s) { s.videoHeight = h > 0 ? std::optional<int>(h) : std::nullopt; });
    });
}

PlayerController::~PlayerController() { dispose(); }

const PlayerLinks &PlayerController::links() const
{
    static const PlayerLinks none;
    return m_deps.links ? *m_deps.links : none;
}

template<typename F>
void PlayerController::update(F change)
{
    if (m_disposed)
        return;
    PlayerState next = m_state;
    change(next);
    if (next == m_state)
        return;
    m_state = std::move(next);
    Q_EMIT changed(m_state);
}

// A continuation that runs only while the controller lives and is not disposed.
template<typename F>
auto PlayerController::guarded(F body)
{
    return [self = QPointer<PlayerController>(this), body = std::move(body)](auto &&...args) {
        if (self && !self->m_disposed)
            body(std::forward<decltype(args)>(args)...);
    };
}

void PlayerController::fail(const char *operation, const QString &error)
{
    palvoLog("Player", QStringLiteral("%1 failed: %2").arg(QLatin1String(operation), error));
}

QString PlayerController::lastPlayedVideoKey(qint64 profileId)
{
    return QStringLiteral("last_played_video_id:%1").arg(profileId);
}

QString PlayerController::lastPlayedPlaylistKey(qint64 profileId)
{
    return QStringLiteral("last_played_playlist_id:%1").arg(profileId);
}

// ---- Queue -------------------------------------------------------------------

void PlayerController::loadSession(std::optional<qint64> playlistId, qint64 videoId)
{
    if (m_disposed)
        return;
    m_playlistId = playlistId;
    m_store.getSetting(QStringLiteral("resume_enabled"),
                       guarded([this, playlistId, videoId](const PlayerStoreResult<std::optional<QString>> &r) {
                           if (!r.ok())
                               return fail("loadSession", r.error);
                           const std::optional<qint64> profile =
                               links().activeProfile ? links().activeProfile() : std::nullopt;
                           if (r.value.value_or(QStringLiteral("true")) != QLatin1String("true") || !profile)
                               return readSettingsAndBuild(videoId);
                           m_store.setSetting(
                               lastPlayedVideoKey(*profile), QString::number(videoId),
                               guarded([this, playlistId, videoId, profile](const PlayerStoreResult<std::monostate> &w) {
                                   if (!w.ok())
                                       return fail("loadSession", w.error);
                                   m_store.setSetting(lastPlayedPlaylistKey(*profile),
                                                      playlistId ? QString::number(*playlistId) : QString(),
                                                      guarded([this, videoId](const PlayerStoreResult<std::monostate> &w2) {
                                                          if (!w2.ok())
                                                              return fail("loadSession", w2.error);
                                                          readSettingsAndBuild(videoId);
                                                      }));
                               }));
                       }));
}

void PlayerController::readSettingsAndBuild(qint64 videoId)
{
    m_store.getSetting(QStringLiteral("rest_seconds"), guarded([this, videoId](const PlayerStoreResult<std::optional<QString>> &rest) {
        if (!rest.ok())
            return fail("loadSession", rest.error);
        m_store.getSetting(QStringLiteral("volume"), guarded([this, videoId, rest](const PlayerStoreResult<std::optional<QString>> &vol) {
            if (!vol.ok())
                return fail("loadSession", vol.error);
            m_store.getSetting(QStringLiteral("loop_mode"), guarded([this, videoId, rest, vol](const PlayerStoreResult<std::optional<QString>> &loop) {
                if (!loop.ok())
                    return fail("loadSession", loop.error);
                bool restOk = false;
                const int restSeconds = rest.value.value_or(QString()).trimmed().toInt(&restOk);
                bool volumeOk = false;
                const double volume = vol.value.value_or(QString()).trimmed().toDouble(&volumeOk);
                const LoopMode mode = LoopModes::fromSetting(loop.value);
                buildQueue(videoId, [this, restSeconds = restOk ? restSeconds : 0,
                                     volume = volumeOk && std::isfinite(volume) ? volume : 100.0,
                                     mode](QList<Video> queue, int start) {
                    update([&](PlayerState &s) {
                        s.queue = queue;
                        s.currentIndex = start;
                        s.restSeconds = restSeconds;
                        s.volume = volume;
                        s.loopMode = mode;
                    });
                    m_media->setVolume(volume);
                    if (!queue.isEmpty())
                        playAt(start);
                });
            }));
        }));
    }));
}

QList<Video> PlayerController::withoutRepeats(const QList<Video> &rows)
{
    QList<Video> out;
    QSet<qint64> seen;
    for (const Video &v : rows)
        if (!seen.contains(v.id)) {
            seen.insert(v.id);
            out << v;
        }
    return out;
}

void PlayerController::buildQueue(qint64 videoId, std::function<void(QList<Video>, int)> done)
{
    auto alone = [this, videoId, done](QList<Video> fallback) {
        m_store.video(videoId, guarded([done, fallback](const PlayerStoreResult<std::optional<Video>> &r) {
            if (!r.ok())
                return palvoLog("Player", QStringLiteral("loadSession failed: ") + r.error);
            if (r.value)
                done({*r.value}, 0);
            else
                done(fallback, 0);
        }));
    };
    if (!m_playlistId)
        return alone({});
    m_store.playlistVideos(*m_playlistId, guarded([videoId, done, alone](const PlayerStoreResult<QList<Video>> &r) {
        if (!r.ok())
            return palvoLog("Player", QStringLiteral("loadSession failed: ") + r.error);
        const QList<Video> queue = withoutRepeats(r.value);
        for (int i = 0; i < queue.size(); ++i)
            if (queue[i].id == videoId)
                return done(queue, i);
        alone(queue); // outside the playlist: alone when it exists, else the playlist from 0
    }));
}

void PlayerController::reloadQueue()
{
    if (m_disposed || !m_playlistId || !m_state.video)
        return;
    m_store.playlistVideos(*m_playlistId, guarded([this](const PlayerStoreResult<QList<Video>> &r) {
        if (!r.ok())
            return fail("reloadQueue", r.error);
        const QList<Video> queue = withoutRepeats(r.value);
        int index = 0;
        for (int i = 0; i < queue.size(); ++i)
            if (m_state.video && queue[i].id == m_state.video->id) {
                index = i;
                break;
            }
        update([&](PlayerState &s) {
            s.queue = queue;
            s.currentIndex = index;
        });
    }));
}

void PlayerController::jumpTo(int index)
{
    if (m_disposed || index < 0 || index >= m_state.queue.size())
        return;
    if (index == m_state.currentIndex && m_state.video)
        return;
    cancelRest();
    playAt(index);
}

void PlayerController::next()
{
    if (m_disposed)
        return;
    if (m_state.isResting)
        return skipRest();
    if (m_state.queue.isEmpty())
        return;
    playAt((m_state.currentIndex + 1) % int(m_state.queue.size()));
}

void PlayerController::previous()
{
    if (m_disposed)
        return;
    cancelRest();
    const int n = int(m_state.queue.size());
    if (n == 0)
        return;
    playAt(m_state.currentIndex > 0 ? m_state.currentIndex - 1 : n - 1);
}

// ---- Opening -----------------------------------------------------------------

void PlayerController::playAt(int index)
{
    if (m_disposed || index < 0 || index >= m_state.queue.size())
        return;
    const quint64 ticket = ++m_openTicket;
    const Video video = m_state.queue[index];
    m_store.videoState(video.id, guarded([this, ticket, index, video](const PlayerStoreResult<std::optional<VideoState>> &r) {
        if (!current(ticket))
            return;
        if (!r.ok())
            return fail("open", r.error);
        stopMetronome();
        // A new entry ends whatever break or countdown belonged to the old one.
        m_restTimer.reset();
        m_pendingIndex.reset();
        cancelAbCountdown();

        VideoState fresh; // what opens without a stored row
        fresh.videoId = video.id;
        fresh.lastSpeed = 1.0;
        fresh.metronomeBpm = 120;
        const VideoState row = r.value.value_or(fresh);
        AbRange range{row.abStartMs, row.abEndMs};
        if (range.a && range.b && !(*range.a < *range.b))
            range = AbRange{};
        const bool audioOnly = video.kind == QLatin1String("local") && video.filePath && isAudioPath(*video.filePath);
        update([&](PlayerState &s) {
            s.video = video;
            s.currentIndex = index;
            s.isAudioOnly = audioOnly;
            s.mirrored = row.mirrored;
            s.rotation = int(((row.rotation % 4) + 4) % 4);
            s.speed = row.lastSpeed;
            s.abRange = range;
            s.position = range.a.value_or(0);
            s.isResting = false;
            s.restRemaining = 0;
            s.metronomeEnabled = row.metronomeEnabled;
            s.metronomeBpm = int(qBound<qint64>(qint64(kMinBpm), row.metronomeBpm, qint64(kMaxBpm)));
            s.metronomeOffsetMs = int(qBound<qint64>(qint64(0), row.metronomeOffsetMs, kMaxOffsetMs));
            s.metronomeBeat = false;
            s.abCountdown.reset();
            s.playbackError.reset();
        });

        const bool local = video.kind == QLatin1String("local");
        const bool hasPath = video.filePath && !video.filePath->isEmpty();
        if (local && hasPath && QFileInfo::exists(*video.filePath)) {
            openInMediaPlayer(*video.filePath, range.a, ticket, false);
        } else if (video.kind == QLatin1String("youtube_embed") && video.youtubeId && !video.youtubeId->isEmpty()) {
            m_media->pause();
            if (m_bridge) {
                YoutubeBridge *bridge = m_bridge;
                bridge->seek(double(range.a.value_or(0)) / 1000.0, guarded([this, ticket, bridge] {
                    if (current(ticket) && m_bridge == bridge)
                        bridge->play();
                }));
            }
        } else if (local && video.cloudVideoId && !video.cloudVideoId->isEmpty()) {
            openNotYetLocal(video, range.a, ticket);
        } else {
            const PlaybackError error = local && hasPath ? PlaybackError::fileMissing : PlaybackError::notDownloadedYet;
            update([&](PlayerState &s) { s.playbackError = error; });
        }

        if (row.metronomeEnabled && !m_state.abCountdown)
            startMetronome(m_state.metronomeBpm);
    }));
}

void PlayerController::openInMediaPlayer(const QString &source, std::optional<qint64> a, quint64 ticket, bool isAddress)
{
    const std::optional<qint64> start = a && *a >= 1 ? a : std::nullopt;
    m_media->open(source, start, guarded([this, ticket, source, isAddress](const QString &error) {
        if (!current(ticket) || error.isEmpty())
            return;
        if (isAddress)
            palvoLog("Player", QStringLiteral("open failed (%1): %2").arg(source, error));
        else
            palvoLog("Player", QStringLiteral("open failed: ") + error);
        update([](PlayerState &s) { s.playbackError = PlaybackError::openFailed; });
    }));
    m_media->setRate(m_state.speed);
}

void PlayerController::openNotYetLocal(const Video &video, std::optional<qint64> a, quint64 ticket)
{
    SyncEngine *engine = ask(links().syncEngine);
    if (!engine) {
        update([](PlayerState &s) { s.playbackError = PlaybackError::notDownloadedYet; });
        return;
    }
    engine->setPlaybackActive(true);
    const bool light = chooseLightCopy(links().downloadQuality ? links().downloadQuality() : DownloadQuality::normal,
                                       links().networkCost ? links().networkCost() : std::nullopt, engine->linkSpeed());

    auto fetch = [this, video, a, ticket, light] {
        update([](PlayerState &s) { s.playbackError = PlaybackError::fetching; });
        SyncEngine *sync = ask(links().syncEngine);
        if (!sync) {
            update([](PlayerState &s) { s.playbackError = PlaybackError::notDownloadedYet; });
            return;
        }
        sync->fetchNow(video.id, light, guarded([this, video, a, ticket](bool ok) {
            if (!current(ticket))
                return;
            if (!ok) {
                update([](PlayerState &s) { s.playbackError = PlaybackError::notDownloadedYet; });
                return;
            }
            m_store.video(video.id, guarded([this, a, ticket](const PlayerStoreResult<std::optional<Video>> &r) {
                if (!current(ticket))
                    return;
                if (!r.ok())
                    return fail("fetch", r.error);
                if (!r.value || !r.value->filePath || r.value->filePath->isEmpty())
                    return; // still fetching
                update([](PlayerState &s) { s.playbackError.reset(); });
                openInMediaPlayer(*r.value->filePath, a, ticket, true);
            }));
        }));
    };

    StreamingPlayback *streaming = ask(links().streaming);
    if (!streaming)
        return fetch();
    streaming->urlFor(video, light, guarded([this, video, a, ticket, fetch](std::optional<QString> url) {
        if (!current(ticket))
            return;
        if (!url || url->isEmpty())
            return fetch();
        update([](PlayerState &s) { s.playbackError.reset(); });
        m_streamedVideo = video;
        openInMediaPlayer(*url, a, ticket, true);
        if (VideoCacheServer *cache = ask(links().cacheServer))
            cache->prefetch(video.cloudVideoId.value_or(QString()));
    }));
}

// ---- Transport ---------------------------------------------------------------

// While a video-site entry waits for its page, there is nothing to drive: the old
// local media must not start again.
void PlayerController::pPlay()
{
    if (isYoutube()) {
        if (m_bridge)
            m_bridge->play();
        return;
    }
    m_media->play();
}

void PlayerController::pPause()
{
    if (isYoutube()) {
        if (m_bridge)
            m_bridge->pause();
        return;
    }
    m_media->pause();
}

void PlayerController::pSeek(qint64 positionMs)
{
    if (!isYoutube()) {
        m_media->seek(positionMs);
        return;
    }
    if (!m_bridge) {
        // The ready report seeks the page to this position.
        update([&](PlayerState &s) { s.position = positionMs; });
        return;
    }
    m_lastYtSeekUs = m_timers.nowUs();
    m_ytBaseMs = positionMs;
    m_ytStopwatchStartUs = m_timers.nowUs();
    update([&](PlayerState &s) { s.position = positionMs; });
    onPositionTick(positionMs);
    m_bridge->seek(double(positionMs) / 1000.0);
}

void PlayerController::play()
{
    if (!m_disposed && !m_state.isPlaying)
        pPlay();
}

void PlayerController::pause()
{
    if (!m_disposed && m_state.isPlaying)
        pPause();
}

void PlayerController::togglePlay()
{
    if (m_disposed)
        return;
    if (m_abCountdownRunning) {
        cancelAbCountdown(); // stays paused at B
        return;
    }
    if (m_state.isResting) {
        cancelRest();
        playAt(m_state.currentIndex); // the entry that has just ended, again
        return;
    }
    if (m_state.isPlaying)
        pPause();
    else
        pPlay();
}

void PlayerController::seekTo(qint64 positionMs)
{
    if (!m_disposed)
        pSeek(positionMs);
}

void PlayerController::seekToStart()
{
    if (!m_disposed)
        pSeek(m_state.abRange.a.value_or(0));
}

void PlayerController::seekRelative(qint64 deltaMs)
{
    if (m_disposed)
        return;
    qint64 target = m_state.position + deltaMs;
    const qint64 lower = m_state.abRange.a.value_or(0);
    std::optional<qint64> upper = m_state.abRange.b;
    if (!upper && m_state.duration > 0)
        upper = m_state.duration;
    target = qMax(target, lower);
    if (upper)
        target = qMin(target, *upper);
    pSeek(target);
}

void PlayerController::onMediaPlaying(bool playing)
{
    if (m_disposed)
        return;
    update([&](PlayerState &s) { s.isPlaying = playing; });
    if (playing) {
        if (m_state.metronomeEnabled && !m_state.abCountdown && !m_tapSyncRunning && !m_beats.isRunning())
            startMetronome(m_state.metronomeBpm);
    } else {
        stopMetronome();
    }
}

// ---- Video-site page ---------------------------------------------------------

void PlayerController::onYoutubeReady(YoutubeBridge *view, double durationSeconds)
{
    if (m_disposed || !isYoutube() || !view)
        return;
    m_bridge = view;
    stopEstimate();
    m_ytBaseMs = m_state.position;
    if (durationSeconds > 0) {
        const qint64 ms = secondsToMs(durationSeconds);
        update([&](PlayerState &s) { s.duration = ms; });
        if (m_state.video && m_state.video->durationMs.value_or(0) == 0)
            m_store.setDurationMs(m_state.video->id, ms, guarded([this](const PlayerStoreResult<std::monostate> &w) {
                                      if (!w.ok())
                                          fail("onYoutubeReady", w.error);
                                  }));
    }
    auto still = [this, view] { return m_bridge == view; };
    view->setRate(snapToYoutubeRate(m_state.speed), guarded([this, view, still] {
        if (!still())
            return;
        view->setVolume(m_state.volume, guarded([this, view, still] {
            if (!still())
                return;
            if (m_state.position > 0)
                view->seek(double(m_state.position) / 1000.0, guarded([view, still] {
                    if (still())
                        view->play();
                }));
            else
                view->play();
        }));
    }));
}

void PlayerController::onYoutubeTick(double positionSeconds, bool playing, bool contentActive)
{
    if (m_disposed || !isYoutube())
        return;
    const qint64 position = secondsToMs(positionSeconds);
    const bool wasActive = m_state.isPlaying && m_state.ytContentActive;
    const bool active = playing && contentActive;
    if (active != wasActive) {
        if (active) {
            if (m_state.metronomeEnabled && !m_state.abCountdown && !m_tapSyncRunning && !m_beats.isRunning())
                startMetronome(m_state.metronomeBpm);
        } else {
            stopMetronome();
        }
    }
    const bool recentSeek = m_lastYtSeekUs && m_timers.nowUs() - *m_lastYtSeekUs < kRecentSeekUs;
    if (!recentSeek) {
        m_ytBaseMs = position;
        m_ytStopwatchStartUs = m_timers.nowUs();
    }
    if (!active) {
        stopEstimate();
    } else if (!m_ytEstimateTimer) {
        if (!m_ytStopwatchStartUs)
            m_ytStopwatchStartUs = m_timers.nowUs();
        m_ytEstimateTimer = m_timers.periodic(kEstimatePeriodUs, guarded([this] { onEstimateTick(); }));
    }
    const bool takePosition = wasActive && !active && !recentSeek;
    update([&](PlayerState &s) {
        s.isPlaying = playing;
        s.ytContentActive = contentActive;
        if (takePosition)
            s.position = position;
    });
    if (takePosition)
        onPositionTick(position);
}

qint64 PlayerController::stopwatchMs() const
{
    return m_ytStopwatchStartUs ? (m_timers.nowUs() - *m_ytStopwatchStartUs) / 1000 : 0;
}

void PlayerController::onEstimateTick()
{
    if (!(m_state.isPlaying && m_state.ytContentActive))
        return;
    const qint64 estimate = m_ytBaseMs + std::llround(double(stopwatchMs()) * m_state.speed);
    if (estimate < m_state.position && m_state.position - estimate < kEstimateBackstepMs)
        return;
    if (m_state.duration > 0 && estimate > m_state.duration)
        return;
    update([&](PlayerState &s) { s.position = estimate; });
    onPositionTick(estimate);
}

void PlayerController::stopEstimate()
{
    m_ytEstimateTimer.reset();
    m_ytStopwatchStartUs.reset();
}

void PlayerController::onYoutubeEnded()
{
    if (!m_disposed && isYoutube())
        onCompleted();
}

void PlayerController::detachYoutubeBridge(YoutubeBridge *view)
{
    if (view && view == m_bridge) {
        m_bridge = nullptr;
        stopEstimate();
    }
}

// ---- End of entry, rest breaks, A-B --------------------------------------------

void PlayerController::onCompleted()
{
    if (m_state.abRange.isActive())
        return; // the A-B repeat owns the flow
    const int n = int(m_state.queue.size());
    const int i = m_state.currentIndex;
    std::optional<int> next;
    if (n > 0) {
        switch (m_state.loopMode) {
        case LoopMode::all:
            next = (i + 1) % n;
            break;
        case LoopMode::one:
            next = i;
            break;
        case LoopMode::none:
            if (i + 1 < n)
                next = i + 1;
            break;
        }
    }
    if (!next)
        return pPause();
    if (m_state.restSeconds < 1)
        return playAt(*next);
    startRest(*next);
}

void PlayerController::startRest(int next)
{
    m_pendingIndex = next;
    const int seconds = m_state.restSeconds;
    update([&](PlayerState &s) {
        s.isResting = true;
        s.restRemaining = seconds;
    });
    m_restTimer.reset();
    auto counter = std::make_shared<int>(seconds);
    m_restTimer = m_timers.periodic(kSecondUs, guarded([this, counter] {
        --*counter;
        if (*counter > 0) {
            update([&](PlayerState &s) { s.restRemaining = *counter; });
            return;
        }
        m_restTimer.reset();
        const std::optional<int> pending = m_pendingIndex;
        m_pendingIndex.reset();
        if (pending)
            playAt(*pending);
    }));
}

void PlayerController::skipRest()
{
    if (m_disposed || !m_state.isResting)
        return;
    const std::optional<int> pending = m_pendingIndex;
    cancelRest();
    if (pending)
        playAt(*pending);
}

void PlayerController::cancelRest()
{
    m_restTimer.reset();
    m_pendingIndex.reset();
    update([](PlayerState &s) {
        s.isResting = false;
        s.restRemaining = 0;
    });
}

void PlayerController::setRestSeconds(int seconds)
{
    if (m_disposed)
        return;
    update([&](PlayerState &s) { s.restSeconds = seconds; });
    writeSetting(QStringLiteral("rest_seconds"), QString::number(seconds));
}

void PlayerController::setLoopMode(LoopMode mode)
{
    if (m_disposed)
        return;
    update([&](PlayerState &s) { s.loopMode = mode; });
    writeSetting(QStringLiteral("loop_mode"), LoopModes::name(mode));
    if (mode == LoopMode::all) {
        update([](PlayerState &s) { s.abRange = AbRange{}; });
        persistVideoState(); // not sent to other devices
    }
}

void PlayerController::onPositionTick(qint64 positionMs)
{
    const AbRange &range = m_state.abRange;
    if (range.isActive() && positionMs >= *range.b && !m_abCountdownRunning)
        startAbCountdown(*range.a);
}

void PlayerController::startAbCountdown(qint64 a)
{
    m_abCountdownRunning = true;
    pPause();
    m_beats.stop();
    const int seconds = m_state.restSeconds;
    if (seconds <= 0) {
        // No countdown shows; reports still in flight past B must not queue a
        // second return, so the guard holds until the return is made.
        update([](PlayerState &s) { s.abCountdown.reset(); });
        m_timers.post(guarded([this, a] {
            if (!m_abCountdownRunning)
                return; // cancelled meanwhile (a new entry, clearAb)
            m_abCountdownRunning = false;
            resumeAt(a);
        }));
        return;
    }
    update([&](PlayerState &s) {
        s.abCountdown = seconds;
        s.metronomeBeat = false;
    });
    m_abTimer.reset();
    auto counter = std::make_shared<int>(seconds);
    m_abTimer = m_timers.periodic(kSecondUs, guarded([this, counter, a] {
        --*counter;
        if (*counter > 0) {
            update([&](PlayerState &s) { s.abCountdown = *counter; });
            return;
        }
        m_abTimer.reset();
        m_abCountdownRunning = false;
        update([](PlayerState &s) { s.abCountdown.reset(); });
        resumeAt(a);
    }));
}

void PlayerController::resumeAt(qint64 a)
{
    pSeek(a);
    pPlay();
    if (m_state.metronomeEnabled && !m_tapSyncRunning)
        startMetronome(m_state.metronomeBpm);
}

void PlayerController::cancelAbCountdown()
{
    m_abTimer.reset();
    m_abCountdownRunning = false;
    update([](PlayerState &s) { s.abCountdown.reset(); });
}

void PlayerController::markAbStart()
{
    if (m_disposed)
        return;
    const qint64 position = m_state.position;
    update([&](PlayerState &s) { s.abRange.a = position; });
    persistVideoState([this] { pushAb(); });
}

void PlayerController::markAbEnd()
{
    if (m_disposed)
        return;
    AbRange candidate = m_state.abRange;
    candidate.b = m_state.position;
    if (candidate.a && *candidate.b < *candidate.a)
        std::swap(candidate.a, candidate.b);
    if (candidate.a && *candidate.b - *candidate.a < kMinAbLengthMs)
        return;
    update([&](PlayerState &s) { s.abRange = candidate; });
    persistVideoState([this] { pushAb(); });
}

void PlayerController::clearAb()
{
    if (m_disposed)
        return;
    m_abTimer.reset();
    m_abCountdownRunning = false;
    update([](PlayerState &s) {
        s.abRange = AbRange{};
        s.abCountdown.reset();
    });
    persistVideoState();
    pushAb();
}

// ---- Speed, picture, volume, favorite ----------------------------------------

void PlayerController::setSpeed(double speed)
{
    if (m_disposed || !std::isfinite(speed))
        return;
    const double clamped = qBound(0.2, speed, 2.0);
    if (isYoutube()) {
        const double snapped = snapToYoutubeRate(clamped);
        update([&](PlayerState &s) { s.speed = snapped; });
        if (m_bridge)
            m_bridge->setRate(snapped);
    } else {
        update([&](PlayerState &s) { s.speed = clamped; });
        m_media->setRate(clamped);
    }
    persistVideoState();
}

void PlayerController::setVolume(double volume)
{
    if (m_disposed || !std::isfinite(volume))
        return;
    const double clamped = qBound(0.0, volume, 100.0);
    update([&](PlayerState &s) { s.volume = clamped; });
    if (isYoutube()) {
        if (m_bridge)
            m_bridge->setVolume(clamped);
    } else {
        m_media->setVolume(clamped);
    }
    writeSetting(QStringLiteral("volume"), decimalReal(clamped));
}

void PlayerController::toggleMirror()
{
    if (m_disposed)
        return;
    update([](PlayerState &s) { s.mirrored = !s.mirrored; });
    persistVideoState([this] {
        PlayerPushService::VideoStateFields fields;
        fields.mirrored = m_state.mirrored;
        pushVideoState(fields);
    });
}

void PlayerController::rotateQuarter()
{
    if (m_disposed)
        return;
    update([](PlayerState &s) { s.rotation = (s.rotation + 1) % 4; });
    persistVideoState([this] {
        PlayerPushService::VideoStateFields fields;
        fields.rotation = m_state.rotation;
        pushVideoState(fields);
    });
}

void PlayerController::toggleFavorite()
{
    if (m_disposed || !m_state.video)
        return;
    Video copy = *m_state.video;
    copy.isFavorite = !copy.isFavorite;
    m_store.setFavorite(copy.id, copy.isFavorite, QDateTime::currentDateTimeUtc(),
                        guarded([this, copy](const PlayerStoreResult<std::monostate> &w) {
                            if (!w.ok())
                                return fail("toggleFavorite", w.error);
                            update([&](PlayerState &s) {
                                if (s.video && s.video->id == copy.id)
                                    s.video = copy;
                                for (Video &v : s.queue)
                                    if (v.id == copy.id)
                                        v = copy;
                            });
                            if (PlayerPushService *push = ask(links().push))
                                push->pushVideoFavorite(copy, copy.isFavorite);
                        }));
}

// ---- Writes and pushes -------------------------------------------------------

void PlayerController::persistVideoState(std::function<void()> then)
{
    if (!m_state.video)
        return;
    const PlayerState &s = m_state;
    VideoStateWrite row{s.video->id, s.mirrored, s.rotation, s.speed, s.position, s.abRange.a, s.abRange.b};
    m_store.upsertVideoState(row, guarded([this, then](const PlayerStoreResult<std::monostate> &w) {
        if (!w.ok())
            return fail("video state write", w.error);
        if (then)
            then();
    }));
}

void PlayerController::persistMetronome()
{
    if (!m_state.video)
        return;
    const PlayerState &s = m_state;
    m_store.upsertMetronome(MetronomeWrite{s.video->id, s.metronomeEnabled, s.metronomeBpm, s.metronomeOffsetMs},
                            guarded([this](const PlayerStoreResult<std::monostate> &w) {
                                if (!w.ok())
                                    fail("metronome write", w.error);
                            }));
}

void PlayerController::pushAb()
{
    PlayerPushService *push = ask(links().push);
    if (push && m_state.video)
        push->pushAbRange(m_state.video->id, m_state.abRange.a, m_state.abRange.b);
}

void PlayerController::pushMetronome()
{
    PlayerPushService::VideoStateFields fields;
    fields.metronomeEnabled = m_state.metronomeEnabled;
    fields.metronomeBpm = m_state.metronomeBpm;
    fields.metronomeOffsetMs = m_state.metronomeOffsetMs;
    pushVideoState(fields);
}

void PlayerController::pushVideoState(const PlayerPushService::VideoStateFields &fields)
{
    PlayerPushService *push = ask(links().push);
    if (push && m_state.video)
        push->pushVideoState(m_state.video->id, fields);
}

void PlayerController::writeSetting(const QString &key, const QString &value)
{
    m_store.setSetting(key, value, guarded([this, key](const PlayerStoreResult<std::monostate> &w) {
        if (!w.ok())
            fail(qPrintable(QStringLiteral("setting %1").arg(key)), w.error);
    }));
}

// ---- Metronome ---------------------------------------------------------------

MetronomeAudio *PlayerController::audio()
{
    if (!m_audio && m_deps.metronomeAudio)
        m_audio = m_deps.metronomeAudio();
    return m_audio;
}

MetronomeSound PlayerController::sound() const
{
    return m_deps.metronomeSound ? m_deps.metronomeSound() : MetronomeSound::mechanical;
}

void PlayerController::startMetronome(int bpm)
{
    if (MetronomeAudio *engine = audio())
        engine->startMetronome(bpm, sound(), qBound(0.0, m_state.volume / 100.0, 1.0) * 0.6);
    m_beats.start(bpm);
}

void PlayerController::stopMetronome()
{
    m_beats.stop();
    if (MetronomeAudio *engine = audio())
        engine->stopMetronome();
}

void PlayerController::onBeat()
{
    if (m_disposed || m_state.abCountdown)
        return;
    update([](PlayerState &s) { s.metronomeBeat = !s.metronomeBeat; });
}

void PlayerController::setMetronomeEnabled(bool enabled)
{
    if (m_disposed)
        return;
    update([&](PlayerState &s) { s.metronomeEnabled = enabled; });
    if (enabled && !m_state.abCountdown && !m_tapSyncRunning)
        startMetronome(m_state.metronomeBpm);
    else
        stopMetronome();
    persistMetronome();
    pushMetronome();
}

void PlayerController::setMetronomeBpm(int bpm)
{
    if (m_disposed)
        return;
    const int clamped = qBound(kMinBpm, bpm, kMaxBpm);
    update([&](PlayerState &s) { s.metronomeBpm = clamped; });
    if (m_state.metronomeEnabled && !m_state.abCountdown) {
        if (MetronomeAudio *engine = audio())
            engine->setMetronomeBpm(clamped);
        m_beats.start(clamped);
    }
    persistMetronome();
    pushMetronome();
}

void PlayerController::setMetronomeOffsetMs(qint64 offsetMs)
{
    if (m_disposed)
        return;
    const int clamped = int(qBound<qint64>(qint64(0), offsetMs, kMaxOffsetMs));
    update([&](PlayerState &s) { s.metronomeOffsetMs = clamped; });
    persistMetronome();
}

void PlayerController::beginTapSync()
{
    if (m_disposed)
        return;
    m_taps.clear();
    m_tapSyncRunning = true;
    stopMetronome();
    pSeek(0);
    pPlay();
}

int PlayerController::recordTapSync()
{
    if (m_disposed)
        return int(m_taps.size());
    m_taps << m_state.position;
    if (MetronomeAudio *engine = audio())
        engine->play(sound());
    return int(m_taps.size());
}

std::optional<TapSyncResult> PlayerController::finalizeTapSync()
{
    const std::optional<TapSyncResult> result = tapSyncResult(m_taps);
    m_taps.clear();
    if (result && !m_disposed) {
        setMetronomeBpm(result->bpm);
        setMetronomeOffsetMs(result->offsetMs);
    }
    endTapSync();
    return result;
}

void PlayerController::cancelTapSync()
{
    m_taps.clear();
    endTapSync();
}

void PlayerController::endTapSync()
{
    if (!m_tapSyncRunning)
        return;
    m_tapSyncRunning = false;
    if (!m_disposed && m_state.metronomeEnabled && m_state.isPlaying && !m_state.abCountdown)
        startMetronome(m_state.metronomeBpm);
}

// ---- Lifetime ----------------------------------------------------------------

void PlayerController::dispose()
{
    if (m_disposed)
        return;
    m_disposed = true;
    if (m_streamedVideo) {
        const Video video = *m_streamedVideo;
        m_streamedVideo.reset();
        if (VideoCacheServer *cache = ask(links().cacheServer))
            cache->stopPrefetch(video.cloudVideoId.value_or(QString()));
        if (StreamingPlayback *streaming = ask(links().streaming))
            streaming->settle(video);
    }
    if (SyncEngine *sync = ask(links().syncEngine))
        sync->setPlaybackActive(false);
    m_restTimer.reset();
    m_pendingIndex.reset();
    stopMetronome();
    stopEstimate();
    m_abTimer.reset();
    m_bridge = nullptr;
    if (m_media) {
        m_media->disconnect(this);
        m_media.reset();
    }
}
