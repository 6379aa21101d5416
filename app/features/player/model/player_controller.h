#pragma once

#include "features/metronome/model/beat_grid.h"
#include "features/metronome/model/metronome_sound.h"
#include "features/player/player_links.h"
#include "player_seams.h"
#include "player_state.h"
#include "player_store.h"
#include "core/time/clock.h"
#include "features/metronome/model/tap_sync.h"

#include "core/platform/media_player.h"
#include "core/scope/scope.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

class MetronomeAudio;
class YoutubeBridge;

// What the controller is made from. Services of other subsystems are read through
// the links at each use (none while they do not exist).
struct PlayerControllerDeps
{
    PlayerStore *store = nullptr;             // required; outlives the controller
    std::unique_ptr<PlayerStore> ownedStore;  // or this one, owned by the controller
    Clock *timers = nullptr;           // required; outlives the controller
    std::unique_ptr<MediaPlayer> mediaPlayer; // required; owned
    std::function<MetronomeAudio *()> metronomeAudio;
    std::function<MetronomeSound()> metronomeSound;
    const PlayerLinks *links = nullptr;       // hooks to other subsystems; outlives the controller
};

// The state holder behind the player page: the queue, opening entries, transport,
// loop modes with rest breaks, A-B repeat with its countdown, speed, picture,
// volume, favorite, metronome and tap sync. Publishes one immutable PlayerState.
//
// UI thread only. Every wait (database, media open, stream request, fetch) is a
// callback; an open takes a ticket, and a continuation whose ticket is stale or
// that arrives after dispose() does nothing.
class PlayerController : public QObject
{
    Q_OBJECT

public:
    explicit PlayerController(PlayerControllerDeps deps, QObject *parent = nullptr);
    ~PlayerController() override;

    const PlayerState &state() const { return m_state; }
    // The media player for the page's video view; null after dispose().
    MediaPlayer *mediaPlayer() const { return m_media.get(); }
    bool isYoutube() const { return m_state.isYoutube(); }
    bool isDisposed() const { return m_disposed; }

    // Queue
    void loadSession(std::optional<qint64> playlistId, qint64 videoId);
    void reloadQueue();
    void jumpTo(int index);
    void next();
    void previous();

    // Transport
    void play();
    void pause();
    void togglePlay();
    void seekTo(qint64 positionMs);
    void seekToStart();
    void seekRelative(qint64 deltaMs);

    // Video-site page
    void onYoutubeReady(YoutubeBridge *view, double durationSeconds);
    void onYoutubeTick(double positionSeconds, bool playing, bool contentActive);
    void onYoutubeEnded();
    void detachYoutubeBridge(YoutubeBridge *view);

    // Loops, rest breaks, A-B
    void skipRest();
    void setLoopMode(LoopMode mode);
    void setRestSeconds(int seconds);
    void markAbStart();
    void markAbEnd();
    void clearAb();

    // Speed, picture, volume, favorite
    void setSpeed(double speed);
    void setVolume(double volume);
    void toggleMirror();
    void rotateQuarter();
    void toggleFavorite();

    // Metronome and tap sync
    void setMetronomeEnabled(bool enabled);
    void setMetronomeBpm(int bpm);
    void setMetronomeOffsetMs(qint64 offsetMs);
    void beginTapSync();
    int recordTapSync();
    QList<qint64> tapSyncRecord() const { return m_taps; }
    std::optional<TapSyncResult> finalizeTapSync();
    void cancelTapSync();
    // Silences the metronome's clicks now (leaving the player); the stored setting stays.
    void stopMetronome();

    void dispose();

    static QString lastPlayedVideoKey(qint64 profileId);
    static QString lastPlayedPlaylistKey(qint64 profileId);

Q_SIGNALS:
    void changed(const PlayerState &state);

private:
    template<typename F>
    void update(F change);
    template<typename F>
    auto guarded(F body);
    void fail(const char *operation, const QString &error);

    // Queue building
    void readSettingsAndBuild(qint64 videoId);
    void buildQueue(qint64 videoId, std::function<void(QList<Video>, int)> done);
    static QList<Video> withoutRepeats(const QList<Video> &rows);

    // Opening
    void playAt(int index);
    void openInMediaPlayer(const QString &source, std::optional<qint64> a, quint64 ticket, bool isAddress);
    void openNotYetLocal(const Video &video, std::optional<qint64> a, quint64 ticket);
    bool current(quint64 ticket) const { return !m_disposed && ticket == m_openTicket; }

    // Engine-neutral transport
    void pPlay();
    void pPause();
    void pSeek(qint64 positionMs);

    // End of entry, rest, A-B
    void onCompleted();
    void startRest(int next);
    void cancelRest();
    void onPositionTick(qint64 positionMs);
    void startAbCountdown(qint64 a);
    void resumeAt(qint64 a);
    void cancelAbCountdown();

    // Writes and pushes
    void persistVideoState(std::function<void()> then = {});
    void persistMetronome();
    void pushAb();
    void pushMetronome();
    void pushVideoState(const PlayerPushService::VideoStateFields &fields);
    void writeSetting(const QString &key, const QString &value);

    // Metronome
    MetronomeAudio *audio();
    MetronomeSound sound() const;
    void startMetronome(int bpm);
    void onBeat();
    void endTapSync();

    // Video-site estimate
    void stopEstimate();
    void onEstimateTick();
    qint64 stopwatchMs() const;

    void onMediaPlaying(bool playing);
    const PlayerLinks &links() const;

    PlayerControllerDeps m_deps;
    PlayerStore &m_store;
    Clock &m_timers;
    std::unique_ptr<MediaPlayer> m_media;
    PlayerState m_state;
    bool m_disposed = false;

    std::optional<qint64> m_playlistId;
    quint64 m_openTicket = 0;
    std::optional<Video> m_streamedVideo;

    std::unique_ptr<ClockTimer> m_restTimer;
    std::optional<int> m_pendingIndex;

    std::unique_ptr<ClockTimer> m_abTimer;
    bool m_abCountdownRunning = false;

    BeatGrid m_beats;
    MetronomeAudio *m_audio = nullptr;
    bool m_tapSyncRunning = false;
    QList<qint64> m_taps;

    YoutubeBridge *m_bridge = nullptr;
    qint64 m_ytBaseMs = 0;
    std::optional<qint64> m_ytStopwatchStartUs;
    std::unique_ptr<ClockTimer> m_ytEstimateTimer;
    std::optional<qint64> m_lastYtSeekUs;
};

// The player of the open player page, if any: the page sets it; the picking guide
// and other scope services read it and never make one.
class CurrentPlayer
{
public:
    PlayerController *get() const { return m_player; }
    void set(PlayerController *player) { m_player = player; }

private:
    QPointer<PlayerController> m_player;
};

inline const Provider<CurrentPlayer> currentPlayerProvider{[](Scope &) { return std::make_unique<CurrentPlayer>(); }};
