// The `palvo` program: keeps to one running instance, opens the window and
// starts the application library inside it.
#include "app_library.h"
#include "app_preload.h"
#include "display_probe.h"
#include "host_window.h"
#include "launch_arguments.h"
#include "plugin_list.h"
#include "posix/hand_over_client.h"
#include "posix/instance_lock.h"
#include "posix/instance_paths.h"
#include "posix/instance_server.h"
#include "posix/peer_check.h"
#include "single_instance.h"
#include "title_bar_theme.h"

#include <QApplication>
#include <QDBusConnection>
#include <QFileInfo>
#include <QFontDatabase>

#include <sys/stat.h>

#include <chrono>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <cstdio>
#include <optional>
#include <thread>

int main(int argc, char **argv)
{
    // What the program and the tools it starts write is the computer user's own
    // (files 0600, folders 0700) unless a write names a mode of its own.
    ::umask(077);
#ifdef __GLIBC__
    // Blocks of a megabyte and more (video pictures, decoder buffers) come from
    // the system and go back to it when freed; left to itself, glibc raised this
    // limit to each such block's size, and later pictures stayed in the heap
    // after their page was gone. Each libmpv core starts threads of its own, and
    // glibc gave threads arenas of their own, whose freed memory stayed with
    // them: two arenas keep what a page left behind where the next page reuses it.
    mallopt(M_MMAP_THRESHOLD, 1024 * 1024);
    mallopt(M_ARENA_MAX, 2);
#endif
    const std::vector<std::string> arguments = launchArgumentsUtf8(argc, argv);
    const std::string link = launchLink(arguments);
    const std::string executable = PeerCheck::ownExecutablePath();
    // Outlives the finder and the server: its path may lead through a descriptor it holds.
    const SocketAddress socket = InstancePaths::handOverSocket(QString::fromStdString(executable));
    const QString socketPath = socket.path();

    // Held until the process ends, also after a hand-over.
    InstanceLock lock;
    const QString lockFile = InstancePaths::lockFile();
    const bool alreadyRunning = !lockFile.isEmpty() && lock.acquire(lockFile.toStdString());
    if (alreadyRunning)
        std::fputs("[Host] another instance runs; looking for its window\n", stderr);
    AppLibrary library;
    // The embedded web view and the OpenGL video view share contexts; the
    // application asks for that on its first OpenGL view, so the OpenGL driver is
    // not loaded before the first page.
    std::optional<QApplication> app;
    std::optional<std::string> problem;
    const auto checkDisplay = [&] {
        if (!problem)
            problem = displayProblem();
        return problem->empty();
    };
    const auto makeApp = [&] {
        app.emplace(argc, argv);
        QApplication::setApplicationName(QStringLiteral("Palvo"));
        QApplication::setOrganizationName(QStringLiteral("Palvo"));
        QFontDatabase::families(); // reads the font configuration, which the first page needs
    };
    // A first launch always pauses after its one search. Meanwhile a helper loads
    // the libraries and this thread readies the toolkit: nothing of it shows, and
    // the window still comes after the pause.
    std::optional<AppPreload> preload;
    if (!alreadyRunning && !executable.empty())
        preload.emplace(library, QFileInfo(QString::fromStdString(executable)).absolutePath());
    const auto pause = [&](std::chrono::milliseconds length) {
        const auto until = std::chrono::steady_clock::now() + length;
        if (!alreadyRunning && !app && checkDisplay()) {
            // The toolkit sets the process locale, which the libraries' constructors may read.
            if (preload)
                preload->wait();
            makeApp();
        }
        std::this_thread::sleep_until(until);
    };
    PosixInstanceFinder finder(socketPath.toStdString(), executable);
    // The lock free again: the instance that was running (closing) has ended.
    if (alreadyRunning)
        finder.setNoneRunning([&lock, &lockFile] { return !lock.acquire(lockFile.toStdString()); });
    const auto outcome = SingleInstance::forwardToRunningInstance(alreadyRunning, finder, pause, link);
    if (outcome != SingleInstance::Outcome::NotForwarded)
        return 0;
    lock.join();

    if (!checkDisplay()) {
        std::fprintf(stderr, "[Host] %s\n", problem->c_str());
        return 1;
    }
    if (!app)
        makeApp();

    HostWindow window;
    window.setWindowTitle(QStringLiteral("Palvo"));
    window.setGeometry(10, 10, 1280, 720);
    window.winId(); // the native window exists, hidden, from here on
    HostSession session(&window, QString::fromStdString(link));

    InstanceServer server(socketPath, QString::fromStdString(executable));
    QObject::connect(&server, &InstanceServer::handedOver, &window, [&](const QString &handedLink) {
        if (!handedLink.isEmpty())
            session.deliverHandedOverLink(handedLink);
        window.bringForward();
    });
    server.listen();
    // Ahead of the application's own handler: a close always ends the program.
    window.addEventHandler([&server](QEvent *event) {
        if (event->type() == QEvent::Close)
            server.stopTakingHandOvers();
        return false;
    });

    TitleBarTheme theme(QDBusConnection::sessionBus(), &window);
    theme.start();

    const bool loaded = preload ? preload->wait() : library.load(QCoreApplication::applicationDirPath());
    if (!loaded) {
        std::fprintf(stderr, "[Host] cannot load the application: %s\n", qPrintable(library.errorString()));
        return 1;
    }
    for (const char *plugin : kPluginList) {
        if (!library.registerPlugin(plugin, &session))
            std::fprintf(stderr, "[Host] the application has no plug-in %s\n", plugin);
    }

    std::vector<const char *> entryArguments;
    for (const std::string &argument : arguments)
        entryArguments.push_back(argument.c_str());
    QWidget *content = library.appMain(&session, int(entryArguments.size()), entryArguments.data());
    if (!content) {
        std::fputs("[Host] the application did not start\n", stderr);
        return 1;
    }
    window.setContent(content);
    window.armRevealFallback();
    return app->exec();
}
