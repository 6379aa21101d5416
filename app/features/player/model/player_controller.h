#pragma once

#include "features/metronome/model/metronome_sound.h"
#include "features/metronome/model/tap_sync.h"
#include "features/player/player_links.h"
#include "entry_opener.h"
#include "play_queue.h"
#include "player_engines.h"
#include "player_metronome.h"
#include "player_persistence.h"
#include "player_seams.h"
#include "player_state.h"
#include "player_store.h"
#include "rest_and_ab.h"
#include "session_loader.h"
#include "video_site_player.h"
#include "core/time/clock.h"

#include "core/platform/media_player.h"
#include "core/scope/scope.h"

#include <QObject>
#include <QPointer>
#include <QSet>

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
    Clock *timers = nullptr;                  // required; outlives the controller
    std::unique_ptr<MediaPlayer> mediaPlayer; // required; owned; plays every entry but the video site's
    std::function<MetronomeAudio *()> metronomeAudio;
    std::function<MetronomeSound()> metronomeSound;
    const PlayerLinks *links = nullptr;       // hooks to other subsystems; outlives the controller
};

// The state holder behind the player page: the queue, transport, loop modes with
// rest breaks, A-B repeat with its countdown, speed, picture, volume, favorite,
// metronome and tap sync. Publishes one immutable PlayerState. Its parts do one
// job each: the session's start (SessionLoader), the opening of entries
// (EntryOpener), the two engines (PlayerEngines), the waits (RestAndAb), the
// clicks (PlayerMetronome), and the writes and pushes (PlayerPersistence).
//
// UI thread only. Every wait (database, media open, stream request, fetch) is a
// callback; a continuation for an entry no longer open, or that arrives after
// dispose(), does nothing.
class PlayerController : public QObject
{
    Q_OBJECT

public:
    explicit PlayerController(PlayerControllerDeps deps, QObject *parent = nullptr);
    ~PlayerController() override;

    const PlayerState &state() const { return m_state; }
    // The media player for the page's video view; null after dispose().
    MediaPlayer *mediaPlayer() const { return m_engines.media(); }
    VideoSitePlayer *videoSitePlayer() const { return m_engines.site(); }
    bool isDisposed() const { return m_disposed; }

    // Queue
    void loadSession(std::optional<qint64> playlistId, qint64 videoId);
    // Stored states changed by another device (a pull): the open video's, if
    // among them, is read again and its shared parts replace the shown ones.
    void reloadVideoStates(const QSet<qint64> &videoIds);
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

    // The video-site page's reports, for the video-site player while it plays the open entry.
    void onYoutubeReady(YoutubeBridge *view, double durationSeconds) { m_engines.pageReady(view, durationSeconds); }
    void onYoutubeTick(double positionSeconds, bool playing, bool contentActive)
    {
        m_engines.pageTick(positionSeconds, playing, contentActive);
    }
    void onYoutubeEnded() { m_engines.pageEnded(); }
    void detachYoutubeBridge(YoutubeBridge *view) { m_engines.pageGone(view); }

    // Loops, rest breaks, A-B
    void skipRest();
    void setLoopMode(LoopMode mode);
    void setRestSeconds(int seconds);
    void markAbStart();
    void markAbEnd();
    void clearAb();
    // The picking guide's pause after B: no return to A starts while it lasts.
    void beginAbSettle();
    // Its end: playback goes to A and plays; the range's return waits until
    // playback is back before B, so the first return is this one.
    void finishAbSettle();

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
    QList<qint64> tapSyncRecord() const { return m_metronome.taps(); }
    std::optional<TapSyncResult> finalizeTapSync();
    void cancelTapSync() { m_metronome.endTapSync(); }
    // Silences the metronome's clicks now (leaving the player); the stored setting stays.
    void stopMetronome() { m_metronome.stop(); }

    void dispose();
    // Cloud sync as the player reaches it, or null while it does not exist.
    PlayerSyncEngine *syncEngine() const { return linked(links().syncEngine); }

Q_SIGNALS:
    void changed(const PlayerState &state);
    // A change the family made (A-B points, picture, speed, metronome, rest,
    // loop, volume, the favourite mark) was not stored; the state shows the
    // stored value again.
    void writeFailed(const DbError &error);

private:
    template<typename F>
    void update(F change);

    // Opening
    void playAt(int index);
    void rereadArrival();
    void showStored(PlayerPersistence::Kept kept);
    void useEngine(bool site);
    MediaPlayer &engine() const { return m_engines.current(); }

    // The open entry's engine
    void onActivity(bool playing, bool contentActive, bool everyReport);
    void onPosition(qint64 positionMs);
    void rememberDuration(qint64 durationMs);

    // End of entry, rest, A-B
    void onCompleted();
    void cancelRest();
    void startReturn(qint64 a);
    void holdPaused();
    void resumeAt(qint64 a);
    void showBreaks(PlayerState &s) const;

    const PlayerLinks &links() const;

    PlayerControllerDeps m_deps;
    PlayerStore &m_store;
    PlayerEngines m_engines;
    PlayerState m_state;
    bool m_disposed = false;
    PlayerPersistence m_persist; // reads m_state
    bool m_arrivalWaiting = false; // a state arrived while this device's own write was under way
    SessionLoader m_session;

    std::optional<qint64> m_playlistId;
    EntryOpener m_opener;

    RestAndAb m_breaks;
    enum class AbSettle { none, holding, returning };
    AbSettle m_abSettle = AbSettle::none;
    bool m_pauseAsked = false; // until something plays again
    PlayerMetronome m_metronome; // reads m_state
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
