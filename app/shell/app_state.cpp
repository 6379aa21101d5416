/*
 * Drives the application from start to exit for one scope, as coroutines on the UI thread. start()
 * connects the window, lifecycle and link signals, schedules the reveal and begins the bootstrap.
 * Settings are read first, then a mark is completed that lets the waiting window appear, then
 * sign-in and sync follow. Links, resume, close and Escape come in through the same environment.
 * Flows that go on after a wait hold a QPointer to the object, because it can be destroyed while
 * they are suspended.
 */
#include "app_state.h"

#include "scheme_registration.h"
#include "seams.h"

#include "core/errors.h"
#include "core/log.h"
#include "core/network/session_expired_hook.h"
#include "core/platform/app_links.h"
#include "core/platform/process_runner.h"
#include "core/platform/window_service.h"
#include "core/routing/route_seams.h"
#include "core/routing/router.h"
#include "core/routing/update_check_hook.h"
#include "l10n/app_localizations.h"

#include <QGuiApplication>
#include <QUrlQuery>

namespace {
constexpr char kDeepLinkLogTag[] = "DeepLink";
constexpr char kBootstrapLogTag[] = "Bootstrap";
constexpr char kRevealLogTag[] = "Reveal";
constexpr char kAppStateImportLogTag[] = "import";
constexpr char kLifecycleLogTag[] = "Lifecycle";
constexpr char kCloseLogTag[] = "Close";
constexpr char kKioskLogTag[] = "Kiosk";

const char kImportNoProfile[] = "だれが使うかを選ぶと、入れ先を聞きます";
} // namespace

AppState::AppState(AppEnv env, QObject *parent)
    : QObject(parent), m_env(std::move(env)),
      m_timers(m_env.timers ? std::move(m_env.timers) : std::make_unique<QtClock>()),
      m_mark(std::make_shared<QPromise<void>>())
{
    m_mark->start();
}

AppState::~AppState()
{
    // The signals are cut first so that they start nothing new. Finishing the mark then gives
    // holders of its future a normal end instead of a cancelled one.
    for (const QMetaObject::Connection &c : m_connections)
        disconnect(c);
    completeMark();
}

Router &AppState::router()
{
    return m_env.scope.get(routerProvider);
}

void AppState::completeMark()
{
    // Reached up to twice from bootstrap() and again from the destructor; the flag makes the later
    // calls do nothing.
    if (m_markDone)
        return;
    m_markDone = true;
    m_mark->finish();
}

void AppState::start()
{
    m_connections << connect(&m_env.window, &WindowService::closeRequested, this, [this] { onWindowClose(); });
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        m_connections << connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState s) {
            if (s == Qt::ApplicationActive)
                onResumed();
        });

    // The reveal runs after the first frame.
    QPointer<AppState> self(this);
    m_revealTimer = m_timers->singleShot(0, [self] {
        if (self)
            self->revealWindow();
    });

    if (AppLinks *links = m_env.links) {
        m_connections << connect(links, &AppLinks::linkReceived, this, &AppState::handleIncomingUri);
        m_connections << connect(links, &AppLinks::linkError, this,
                                 [](const QString &e) { palvoLog(kDeepLinkLogTag, QStringLiteral("error: ") + e); });
        // Asked for once linkReceived is connected. A launch link is handled before bootstrap()
        // begins, so a route it opens is already in place when bootstrap() looks at the current
        // path.
        if (const std::optional<QUrl> initial = links->initialLink())
            handleIncomingUri(*initial);
    }

    registerSchemeWithSystemCommand(m_env.runner, schemeCommandsForThisPlatform(m_env.executablePath));
    m_bootstrap = bootstrap().future;
}

Task AppState::bootstrap()
{
    QPointer<AppState> self(this);
    Scope &scope = m_env.scope;
    try {
        StartupSettingsSeam &settings = scope.get(startupSettingsSeamProvider);
        StartupValues v;
        v.appLocale = co_await settings.appLocale();
        if (!self)
            co_return;
        v.rubyMode = co_await settings.rubyMode();
        if (!self)
            co_return;
        // The english mode is split into two settings: it becomes kanjiWithRuby with the locale
        // "en", whatever locale was read above. Storing the pair means the next start reads the
        // converted values and skips this branch.
        if (v.rubyMode == RubyMode::english) {
            v.rubyMode = RubyMode::kanjiWithRuby;
            v.appLocale = QStringLiteral("en");
            co_await settings.storeRubyModeAndLocale(v.rubyMode, v.appLocale);
            if (!self)
                co_return;
        }
        co_await settings.readRest(v);
        if (!self)
            co_return;
        settings.apply(v);
        // Done before the mark completes, so a reveal still waiting on it finds the window in full
        // screen and shows it without maximising.
        if (v.kioskMode)
            m_env.window.setFullScreen(true);
        if (v.profileAutoSelect && v.activeProfileId) {
            const bool exists = co_await settings.profileExists(*v.activeProfileId);
            if (!self)
                co_return;
            if (exists) {
                scope.get(activeProfileSeamProvider).setId(v.activeProfileId);
                // Navigates only away from the profile choice: a route opened meanwhile, such as a
                // share link, is kept.
                if (router().currentPath() == QLatin1String(RoutePaths::profiles))
                    router().go(QString::fromLatin1(RoutePaths::library));
            }
        }
        // Completed before the voice set-up, so that a slow voice engine does not hold back the
        // window.
        completeMark();
        co_await scope.get(voiceSeamProvider).initialize();
        if (!self)
            co_return;
    } catch (...) {
        // Logged, and the start goes on: the window is revealed and the sign-in
        // still runs, so the routes never stay on the starting page.
        palvoLog(kBootstrapLogTag, QStringLiteral("error: ") + errorText(std::current_exception()));
    }
    if (!self)
        co_return;
    completeMark();
    co_await bootstrapSync();
}

Task AppState::bootstrapSync()
{
    QPointer<AppState> self(this);
    Scope &scope = m_env.scope;
    // The hook can be called after this object is gone, so it holds a QPointer and then answers
    // with a finished future.
    SessionExpiredHook::install([self]() -> QFuture<void> {
        if (!self)
            return QtFuture::makeReadyFuture();
        return self->m_env.scope.get(authFlowSeamProvider).handleSessionExpired();
    });
    try {
        SyncSeam &sync = scope.get(syncSeamProvider);
        co_await sync.runLibraryRepairOnce();
        if (!self)
            co_return;
        co_await scope.get(authFlowSeamProvider).bootstrap();
        if (!self)
            co_return;
        // Set once sign-in has run and before the sync starts, so a slow sync does not delay it.
        // The call at the end covers a failure before this point.
        scope.get(authSeamProvider).setReady(true);
        scope.get(networkCostProvider);
        co_await sync.loadDownloadSettings();
        if (!self)
            co_return;
        // Set before start(), so the sync can ask for the network cost from its first run. The
        // hook holds the scope by reference and must not outlive it.
        sync.setHooks(SyncSeam::Hooks{[&scope] { return currentNetworkCost(scope); }});
        Q_EMIT syncStarting();
        co_await sync.start();
    } catch (...) {
        palvoLog(kBootstrapLogTag, QStringLiteral("sync init failed: ") + errorText(std::current_exception()));
    }
    if (self)
        scope.get(authSeamProvider).setReady(true);
}

// Runs from the start timer and again from importFromWeb(), which needs a visible window for its
// dialog. It waits for the bootstrap mark at most 2000 ms, so a stalled settings read delays the
// window but does not keep it hidden.
Task AppState::revealWindow()
{
    QPointer<AppState> self(this);
    if (!self)
        co_return;
    Clock &timers = *m_timers;
    WindowService &window = m_env.window;
    co_await finishedWithin(timers, bootstrapMark(), kRevealWaitMs);
    if (!self)
        co_return;
    co_await Delay{timers, 0}; // the end of the current frame
    if (!self)
        co_return;
    try {
        if (window.isFullScreen()) {
            window.show();
        } else {
            window.maximize();
            // Maximising may take effect after the call has returned, so the state is polled up to
            // 20 times at 16 ms, about 320 ms in all. After that the window is shown as it is.
            for (int i = 0; i < kMaximisePolls && !window.isMaximized(); ++i) {
                co_await Delay{timers, kMaximisePollMs};
                if (!self)
                    co_return;
            }
            if (!window.isVisible())
                window.show();
        }
        window.focus();
    } catch (...) {
        palvoLog(kRevealLogTag, errorText(std::current_exception()));
        try {
            window.show();
        } catch (...) {
            palvoLog(kRevealLogTag, QStringLiteral("show failed: ") + errorText(std::current_exception()));
        }
    }
    Q_EMIT revealed();
}

// The palvo scheme with host auth or import has its own flow. Any other address, including palvo
// with another host, is offered to the share-token extractor and dropped when no token is found.
// QUrl lower-cases the scheme and host, so exact comparison is enough.
void AppState::handleIncomingUri(const QUrl &uri)
{
    const bool palvo = uri.scheme() == QLatin1String("palvo");
    if (palvo && uri.host() == QLatin1String("auth")) {
        adoptOAuthSession(uri);
        return;
    }
    if (palvo && uri.host() == QLatin1String("import")) {
        importFromWeb(uri);
        return;
    }
    const std::optional<QString> token =
        m_env.scope.get(shareTokenSeamProvider).extractToken(uri.toString(QUrl::FullyEncoded));
    if (token)
        router().go(RoutePaths::shareReceiveWithToken(*token));
}

// Takes the address by value, because the coroutine goes on after the caller's reference has
// ended. A result that is not adopted ends the flow without a message.
Task AppState::adoptOAuthSession(QUrl uri)
{
    QPointer<AppState> self(this);
    try {
        const bool adopted = co_await m_env.scope.get(authFlowSeamProvider).adoptOAuthResult(uri);
        if (!adopted || !self)
            co_return;
        Q_EMIT syncStarting();
        co_await m_env.scope.get(syncSeamProvider).start();
        if (!self)
            co_return;
        router().go(QString::fromLatin1(RoutePaths::library));
        if (const AppLocalizations *l = m_env.texts ? m_env.texts() : nullptr)
            Q_EMIT messageRequested(l->mx4(), 0);
    } catch (...) {
        palvoLog(kDeepLinkLogTag, QStringLiteral("OAuth adopt failed: ") + errorText(std::current_exception()));
    }
}

// Checks the permission, then the address, then reveals the window, since the link may have
// started the application and the dialog needs a visible parent. The returned files are queued
// before any navigation, so they are already waiting when the next page opens.
Task AppState::importFromWeb(QUrl uri)
{
    QPointer<AppState> self(this);
    try {
        WebImportSeam *import = &m_env.scope.get(webImportSeamProvider);
        if (!(co_await import->allowed())) {
            palvoLog(kAppStateImportLogTag, QStringLiteral("この PC では無効"));
            co_return;
        }
        if (!self)
            co_return;
        const QUrlQuery query(uri);
        const QString url = query.queryItemValue(QStringLiteral("url"), QUrl::FullyDecoded);
        if (url.isEmpty())
            co_return;
        // The address goes to an outside program: only a web page, never a file,
        // a search or something that reads as an option.
        const QUrl page(url, QUrl::StrictMode);
        const QString scheme = page.scheme().toLower();
        if (!page.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
            || page.host().isEmpty()) {
            palvoLog(kAppStateImportLogTag, QStringLiteral("url refused (http/https only)"));
            co_return;
        }
        std::optional<QString> cookies;
        if (query.hasQueryItem(QStringLiteral("cz")))
            cookies = query.queryItemValue(QStringLiteral("cz"), QUrl::FullyDecoded);
        co_await revealWindow();
        if (!self)
            co_return;
        QWidget *context = m_env.dialogContext ? m_env.dialogContext() : nullptr;
        if (!context)
            co_return;
        const QStringList files = co_await import->showDialog(context, url, cookies);
        const QString returned = QStringLiteral("ダイアログが返した: %1 本 (mounted=%2)")
                                     .arg(files.size())
                                     .arg(self ? QStringLiteral("true") : QStringLiteral("false"));
        // From here on `import` belongs to a scope that may no longer exist, so the flow ends
        // without touching it and the files are not queued.
        if (!self) {
            // The scope that owned the log is gone with the view.
            palvoLog(kAppStateImportLogTag, returned);
            co_return;
        }
        import->log(returned);
        if (files.isEmpty())
            co_return;
        import->addPendingFiles(files);
        const std::optional<qint64> profile = m_env.scope.get(activeProfileSeamProvider).id();
        import->log(QStringLiteral("入れ先待ちに積んだ。profile=")
                    + (profile ? QString::number(*profile) : QStringLiteral("まだ未選択")));
        if (!profile) {
            router().go(QString::fromLatin1(RoutePaths::profiles));
            Q_EMIT messageRequested(QString::fromUtf8(kImportNoProfile), kImportNoticeMs);
        } else {
            router().go(QString::fromLatin1(RoutePaths::library));
        }
    } catch (...) {
        palvoLog(kAppStateImportLogTag, QStringLiteral("failed: ") + errorText(std::current_exception()));
    }
}

void AppState::onResumed()
{
    try {
        m_env.scope.get(syncSeamProvider).onResumed();
        UpdateCheckHook::run();
    } catch (...) {
        palvoLog(kLifecycleLogTag, QStringLiteral("onResumed dispatch failed: ") + errorText(std::current_exception()));
    }
}

// Ends the process after bounded waits: 5000 ms for a running recording, 600 ms for leaving the
// player and 2000 ms for queued writes, so about 7.6 s of waiting at worst. m_closing is not
// reset, so further close requests in that time are ignored.
Task AppState::onWindowClose()
{
    if (m_closing)
        co_return;
    m_closing = true;
    QPointer<AppState> self(this);
    Clock &timers = *m_timers;
    ProcessExit &exit = m_env.exit; // process-wide: the close ends the process whatever else ends
    CameraSeam &camera = m_env.scope.get(cameraSeamProvider);
    if (camera.isRecording()) {
        Q_EMIT closingChanged(true);
        co_await Delay{timers, 0}; // the overlay's frame
        QFuture<void> stop;
        try {
            // A throw from the call itself is turned into a failed future, so both kinds of
            // failure are logged by the same code below.
            stop = camera.stopRecording();
        } catch (...) {
            stop = QtFuture::makeExceptionalFuture(std::current_exception());
        }
        const bool inTime = co_await finishedWithin(timers, stop, kStopRecordingMs);
        if (!inTime) {
            palvoLog(kCloseLogTag, QStringLiteral("stopRecording failed: timed out"));
        } else {
            try {
                // The future has already finished, so this does not block; it rethrows a stored
                // exception for the log.
                stop.waitForFinished();
            } catch (...) {
                palvoLog(kCloseLogTag, QStringLiteral("stopRecording failed: ") + errorText(std::current_exception()));
            }
        }
        if (!self)
            exit.exit(0);
    }
    try {
        m_env.window.hide();
    } catch (...) {
        palvoLog(kCloseLogTag, QStringLiteral("hide failed: ") + errorText(std::current_exception()));
    }
    try {
        // Going to the library leaves the player page, and the pause gives it time to release what
        // it holds before the process ends.
        if (router().currentPath().startsWith(QLatin1String("/player"))) {
            router().go(QString::fromLatin1(RoutePaths::library));
            co_await Delay{timers, kPlayerReleaseMs};
        }
    } catch (...) {
        palvoLog(kCloseLogTag, QStringLiteral("leaving the player failed: ") + errorText(std::current_exception()));
    }
    // Writes queued just before (the practice total of the player page that just
    // closed, a settings change) land before the process ends.
    if (self) {
        try {
            co_await finishedWithin(timers, m_env.scope.get(writeDrainSeamProvider).drain(), kWriteDrainMs);
        } catch (...) {
            palvoLog(kCloseLogTag, QStringLiteral("write drain failed: ") + errorText(std::current_exception()));
        }
    }
    exit.exit(0);
}

// The state in memory is cleared first, so a second Escape finds kiosk mode off and returns false,
// which leaves the key to the page. The stored setting is not waited for: storeKioskOff() logs its
// own failures, because errors after its first suspension would not reach the try here.
bool AppState::handleEscape()
{
    StartupSettingsSeam &settings = m_env.scope.get(startupSettingsSeamProvider);
    if (!settings.kioskMode())
        return false;
    settings.setKioskModeState(false);
    try {
        storeKioskOff();
        m_env.window.setFullScreen(false);
    } catch (...) {
        palvoLog(kKioskLogTag, QStringLiteral("escape failed: ") + errorText(std::current_exception()));
    }
    if (const AppLocalizations *l = m_env.texts ? m_env.texts() : nullptr)
        Q_EMIT messageRequested(l->mx1(), 0);
    return true;
}

Task AppState::storeKioskOff()
{
    try {
        co_await m_env.scope.get(startupSettingsSeamProvider).storeKioskMode(false);
    } catch (...) {
        palvoLog(kKioskLogTag, QStringLiteral("escape failed: ") + errorText(std::current_exception()));
    }
}

void AppState::syncWindowTitle(const AppLocalizations *texts)
{
    if (!texts)
        return;
    const QString title = QStringLiteral("Palvo - ") + texts->appTagline();
    // An unchanged title is not set again. m_lastTitle is updated after setTitle(), so a throw
    // leaves the old value and the next call tries again.
    if (m_lastTitle == title)
        return;
    m_env.window.setTitle(title);
    m_lastTitle = title;
}
