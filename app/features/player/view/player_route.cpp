/*
 * Collects from the scope the services the player page works with, and registers a factory that
 * builds a page for a matching route. The collected links are raw pointers and lambdas that
 * capture references, none of them owned, so the scope and its services must outlive every page
 * made here. The controller is the exception: each call of the factory makes a new one and moves
 * it into the page with the rest.
 */
#include "player_route.h"

#include "features/library/model/library_repository.h"
#include "features/player/player_controller_factory.h"
#include "features/player/player_links.h"
#include "features/player/view/player_page.h"
#include "features/settings/settings_providers.h"
#include "features/voice/model/voice_recognizer.h"

#include "core/network/palvo_api.h"
#include "core/platform/platform.h"
#include "core/routing/root_navigator.h"
#include "core/routing/router.h"

#include <QDir>

PlayerPageDeps playerPageDeps(Scope &scope)
{
    PlayerPageDeps deps;
    deps.scope = &scope;
    deps.timers = &scope.get(clockProvider);
    deps.settings = &scope.get(settingsRepositoryProvider);
    deps.library = &scope.get(libraryRepositoryProvider);
    // Without an installed platform the window and wake lock stay null and the web data folder
    // stays empty; the folder also stays empty when the platform offers no folder service.
    if (Platform::isInstalled()) {
        PlatformServices &s = Platform::services();
        deps.window = s.window.get();
        deps.wakeLock = s.wakeLock.get();
        if (s.folders)
            deps.webDataFolder = QDir(s.folders->applicationSupport()).filePath(QStringLiteral("webview2_yt"));
    }
    VoiceFeatureAvailability &voice = scope.get(voiceFeatureAvailableProvider);
    deps.voiceAvailable = [&voice] { return voice.value(); };
    VoiceRecognizer &recognizer = scope.get(voiceRecognizerProvider);
    deps.voice.listening = [&recognizer] { return recognizer.state().listening; };
    deps.voice.watch = [&recognizer](QObject *context, std::function<void()> changed) {
        QObject::connect(&recognizer, &VoiceRecognizer::changed, context, [changed] { changed(); });
    };
    Router &router = scope.get(routerProvider);
    deps.go = [&router](const QString &location) { router.go(location); };
    deps.serviceBase = QUrl(ApiConfig::baseUrl());
    return deps;
}

void addPlayerPage(PageFactories &pages, Scope &scope)
{
    pages.set(Route::player, [&scope](const RouteMatch &match) -> QWidget * {
        // A match without a video id gives null instead of a page, which also keeps the
        // dereference below valid.
        if (!match.videoId)
            return nullptr;
        PlayerPageDeps deps = playerPageDeps(scope);
        deps.controller = makePlayerController(scope);
        return new PlayerPage(*match.videoId, match.playlistId, std::move(deps));
    });
}
