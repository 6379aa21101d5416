// The part palvo-hooked adds to the program's own main: once its event loop
// runs, the test hook's library is loaded when the environment names a hook
// socket. The program that ships is built from the same main without it.
#include <QCoreApplication>
#include <QLibrary>

#include <cstdio>

namespace {

void startTestHookLater()
{
    if (qEnvironmentVariableIsEmpty("PALVO_TEST_HOOK"))
        return;
    // Queued at the toolkit's start, so it runs first in the loop's first turn:
    // the application library has set up its platform services by then (the hook
    // puts its file dialog in their place), and no page has been made yet.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [] {
            QLibrary library(QStringLiteral(PALVO_TEST_HOOK_LIBRARY));
            using Start = void (*)();
            const auto start = library.load() ? reinterpret_cast<Start>(library.resolve("palvoStartTestHook")) : nullptr;
            if (!start) {
                std::fprintf(stderr, "[Hook] cannot load the test hook: %s\n", qPrintable(library.errorString()));
                return;
            }
            start();
        },
        Qt::QueuedConnection);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(startTestHookLater)
