/*
 * Holds the functions the host calls and joins the parts of the application together.
 * palvoRegisterPlugin fills the slots of one shared PlatformServices by name; palvoAppMain fills
 * the slots it needs that are still empty, then hands the start to runAppEntry as a set of steps.
 * One of these makes a PalvoRoot, whose views come from makeAppView: a DatabaseGate that creates
 * the AppView once the account's file has opened. The process runner, the exit and the secret
 * store are shared by all scopes and live as long as the process.
 */
#include "main.h"

#include "app_entry.h"

#include "app_view.h"
#include "database_gate.h"
#include "startup_settings.h"
#include "palvo_root.h"
#include "core/db/account_db.h"
#include "core/media/mpv_library.h"
#include "core/platform/host_context.h"
#include "core/platform/owner_only_files.h"
#include "core/platform/platform.h"
#include "core/platform/process_runner.h"
#include "core/platform/secret_store.h"
#include "core/platform/web_view.h"
#include "core/platform/windows_routines.h"
#include "core/theme/child_friendly_theme.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>

#include <QStandardPaths>
#include <QUrl>
#include <QWidget>

#include <clocale>
#include <cstdio>
#include <cstring>

namespace {

// One of the program's folders, or the maker's folder around it when it is one.
QString withMakersFolder(const QString &folder)
{
    // Goes up one folder only if that one bears the organisation's name: with "Maker" set,
    // ".cache/Maker/App" gives ".cache/Maker", while "data/App" stays as it is. An empty
    // organisation name leaves the folder unchanged.
    const QFileInfo info(folder);
    const QString maker = QCoreApplication::organizationName();
    return !maker.isEmpty() && info.dir().dirName() == maker ? info.absolutePath() : folder;
}

// What an older version left readable to others is made the user's own: the few
// settings files now, ahead of their first write; data and cache, thousands of
// files, on a worker, so the start does not wait.
void keepOwnFoldersToOwner(const StandardFolders &folders)
{
    OwnerOnlyFiles::tighten(withMakersFolder(QFileInfo(QtPreferences::defaultFilePath()).absolutePath()));
    OwnerOnlyFiles::tightenInBackground(
        {withMakersFolder(folders.applicationSupport()),
         withMakersFolder(QStandardPaths::writableLocation(QStandardPaths::CacheLocation))});
}

PlatformServices &services()
{
    // Installed by whichever call comes first, so plugins can be registered before palvoAppMain
    // runs and their slots are still filled then.
    if (!Platform::isInstalled())
        Platform::install(std::make_unique<PlatformServices>());
    return Platform::services();
}

void registerAppLinks(HostContext *host)
{
    auto links = std::make_unique<AppLinks>();
    if (!host->launchLink().trimmed().isEmpty())
        links->setInitialLink(AppLinks::fromText(host->launchLink()));
    // Taken before the move: the object keeps its address when its owner changes. The host's
    // subscription uses this pointer from then on, so the AppLinks must live as long as links may
    // be delivered.
    AppLinks *raw = links.get();
    host->subscribeHandedOverLinks([raw](const QString &link) { raw->deliver(AppLinks::fromText(link)); });
    services().appLinks = std::move(links);
}

} // namespace

// Returns false for a null argument or an unknown name. Registering a filled slot again destroys
// the earlier service, and palvoAppMain passes on plain pointers to some of them, so registration
// belongs before it.
bool palvoRegisterPlugin(const char *name, HostContext *host)
{
    if (!name || !host)
        return false;
    const auto is = [name](const char *candidate) { return std::strcmp(name, candidate) == 0; };
    PlatformServices &s = services();
    if (is(HostPlugin::AppLinks))
        registerAppLinks(host);
    else if (is(HostPlugin::FileSelector))
        s.fileSelector = std::make_unique<QtFileSelector>(host->window());
    else if (is(HostPlugin::ScreenInfo))
        s.screen = std::make_unique<QtScreenInfo>();
    else if (is(HostPlugin::UrlLauncher))
        s.urlLauncher = std::make_unique<QtUrlLauncher>();
    else if (is(HostPlugin::WindowManager))
        s.window = std::make_unique<QtWindowService>(host->window());
    else if (is(HostPlugin::Sharing))
        s.sharing = std::make_unique<Sharing>();
    else if (is(HostPlugin::Permissions))
        s.permissions = std::make_unique<Permissions>();
    else if (is(HostPlugin::SpeechToText))
        s.speechToText = std::make_unique<SpeechToText>();
    else if (is(HostPlugin::VolumeControl))
        s.volumeControl = std::make_unique<VolumeControl>();
    // These kinds are set up by their own subsystems where they are used
    // (widgets, loaders); the host only has to have offered them.
    else if (is(HostPlugin::Camera))
        s.camera = std::make_unique<QtCamera>();
    else if (is(HostPlugin::AudioRecorder))
        s.audioRecorder = std::make_unique<QtAudioRecorder>();
    else if (!(is(HostPlugin::FileDrop) || is(HostPlugin::WebView) || is(HostPlugin::VideoLibraries)
               || is(HostPlugin::VideoOutput) || is(HostPlugin::SqliteLibraries)))
        return false;
    return true;
}

namespace {
// Process-wide for the application's life: the routines every scope uses.
struct AppProcess
{
    QtProcessRunner runner;
    HardProcessExit exit;
    // Empty until palvoAppMain sets it, since its file path depends on the standard folders.
    std::unique_ptr<SystemSecretStore> secrets;
};
AppProcess &appProcess()
{
    // Made on first use. The views and the closing step keep references to its members, so it must
    // not become a shorter-lived object.
    static AppProcess p;
    return p;
}

void reportFatal(const QString &message)
{
    // Written to stderr first, so the message is out before a box waits for a click. The box needs
    // a QApplication, and on the offscreen platform nobody could dismiss it.
    std::fprintf(stderr, "[Palvo] %s\n", qPrintable(message));
    if (QGuiApplication::platformName() != QLatin1String("offscreen") && qobject_cast<QApplication *>(QCoreApplication::instance()))
        QMessageBox::critical(nullptr, QStringLiteral("Palvo"), message);
}

QWidget *makeAppView(Scope &scope)
{
    // No page starts (and nothing is written) before the account's file has opened.
    return new DatabaseGate(scope, [&scope] {
        // Runs inside the gate's continuation, after the constructor has returned, so the scope
        // captured by reference must outlive the gate. The gate and the view share one window
        // service and one exit.
        auto *app = new AppView(AppEnv{scope, Platform::window(), Platform::services().appLinks.get(),
                                         appProcess().runner, appProcess().exit, nullptr,
                                         QCoreApplication::applicationFilePath(), {}, {}});
        app->start();
        return app;
    }, Platform::window(), appProcess().exit);
}
} // namespace

void palvoPreload()
{
    MpvLibrary::preload();
}

QWidget *palvoAppMain(HostContext *host, int argc, const char *const *argv)
{
    Q_UNUSED(argc);
    Q_UNUSED(argv);
    if (!host || !host->window())
        return nullptr;
    // libmpv needs the C numeric locale, after the QApplication has set its own.
    std::setlocale(LC_NUMERIC, "C");
    // The video-site page starts without a gesture; the engine reads its switches once.
    WebView::prepareEngineFlags();
    // From here on only empty slots get a default; what the host registered stays in use.
    PlatformServices &s = services();
    if (!s.preferences)
        s.preferences = std::make_unique<QtPreferences>();
    if (!s.folders)
        s.folders = std::make_unique<QtStandardFolders>();
    // Dereferences the folders, so it has to come after their slot is filled.
    keepOwnFoldersToOwner(*s.folders);
    if (!s.wakeLock)
        s.wakeLock = std::make_unique<DesktopWakeLock>();
    if (!s.window)
        s.window = std::make_unique<QtWindowService>(host->window());
    // The theme needs a QApplication; with any other application object it is left out.
    if (auto *app = qobject_cast<QApplication *>(QCoreApplication::instance()))
        ChildFriendlyTheme::install(*app);
    AppProcess &process = appProcess();
    if (!process.secrets)
        process.secrets = std::make_unique<SystemSecretStore>(SystemSecretStore::defaultFilePath(*s.folders));
    // The steps copy this object, so they do not refer to a local of this function.
    const AccountEnv account{*s.preferences, *s.folders, *process.secrets};

    EntrySteps steps;
    // On failure the reason goes into `error`, which must not be null then.
    steps.initMediaEngine = [](QString *error) {
        if (MpvLibrary::api())
            return true;
        *error = QStringLiteral("libmpv could not be loaded: %1").arg(MpvLibrary::error());
        return false;
    };
    steps.acquireMutex = [] { acquireWindowsAppMutex(); };
    steps.registerScheme = [] { ensurePalvoUrlProtocol(); };
    steps.window = s.window.get();
    // Null unless the host registered the screen plugin: this slot gets no default above.
    steps.screen = s.screen.get();
    steps.migrate = [account] { return PalvoAccountDb::migrateFromDbIfNeeded(account); };
    // The uid itself is dropped; the step reports only that resolving is done.
    steps.resolveCurrentUid = [account] { return PalvoAccountDb::resolveCurrentUid(account).then([](auto) {}); };
    steps.makeRoot = [] { return new PalvoRoot(&makeAppView, &installAppServices); };
    steps.reportFatal = &reportFatal;
    steps.closeHandled = &viewHandlesClose;
    // Meant for when closeHandled says no. The window pointer is taken now, so the service must
    // not be replaced later.
    steps.endNow = [window = s.window.get()](QWidget *root) { endWithoutView(root, *window, appProcess().exit); };
    return runAppEntry(std::move(steps));
}
