#include "player_controller_factory.h"

#include "features/player/model/app_database_player_store.h"
#include "features/metronome/model/metronome_audio.h"
#include "features/metronome/model/metronome_sound.h"
#include "player_links.h"

#include "core/db/app_database.h"
#include "core/platform/mpv/mpv_media_player.h"
#include "core/scope/scope.h"

std::unique_ptr<PlayerController> makePlayerController(Scope &scope, std::unique_ptr<MediaPlayer> mediaPlayer)
{
    PlayerLinks &links = scope.get(playerLinksProvider);
    MetronomeSoundHolder &sound = scope.get(metronomeSoundProvider);
    PlayerControllerDeps deps;
    deps.ownedStore = std::make_unique<AppDatabasePlayerStore>(scope.get(appDatabaseProvider));
    deps.timers = &scope.get(clockProvider);
    // The page's video view draws through libmpv's render API; mpv never opens a window.
    // Files and loopback addresses only: none of mpv's own scripts is wanted, nor its
    // built-in ones (statistics, console, profiles), which no key reaches here and
    // which would load while the page is built and the first file waits for them. The
    // software picture's scaler builds its filters once per thread before the first
    // frame (about 3 ms each); two threads keep that short, also on a busy machine,
    // and still scale a full-HD frame in a few milliseconds.
    deps.mediaPlayer = mediaPlayer ? std::move(mediaPlayer)
                                   : std::make_unique<MpvMediaPlayer>(QStringList{
                                         QStringLiteral("vo=libmpv"), QStringLiteral("load-scripts=no"),
                                         QStringLiteral("ytdl=no"), QStringLiteral("load-stats-overlay=no"),
                                         QStringLiteral("load-osd-console=no"), QStringLiteral("load-auto-profiles=no"),
                                         QStringLiteral("zimg-threads=2")});
    deps.metronomeAudio = [&scope] { return &scope.get(metronomeAudioProvider); };
    deps.metronomeSound = [&sound] { return sound.value(); };
    deps.links = &links; // hooks are read at each use, so a subsystem that starts later is found
    auto controller = std::make_unique<PlayerController>(std::move(deps));
    scope.get(currentPlayerProvider).set(controller.get());
    return controller;
}
