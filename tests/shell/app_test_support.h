#pragma once

// Programs without the test support library (a benchmark) get no camera.
#ifdef PALVO_TEST_SUPPORT_LINKED
#include "fake_camera.h"
#define PALVO_TEST_PLATFORM_CAMERA 1
#endif

// Shared by the application tests: waiting on futures and a platform over a
// temporary folder (real database files, in-memory preferences).

#include "core/platform/platform.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFuture>
#include <QtGlobal>

// Spins the event loop until the future is done (the time-out only fails a hang).
template<typename T>
T await(QFuture<T> f)
{
    QDeadlineTimer deadline(15000);
    while (!f.isFinished() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    if (!f.isFinished())
        qFatal("future did not finish");
    if constexpr (!std::is_void_v<T>)
        return f.result();
}

inline void installTestPlatform(const QString &root)
{
    auto services = std::make_unique<PlatformServices>();
    services->folders = std::make_unique<FixedStandardFolders>(root);
    services->preferences = std::make_unique<MemoryPreferences>();
    services->urlLauncher = std::make_unique<QtUrlLauncher>();
#ifdef PALVO_TEST_PLATFORM_CAMERA
    // No camera and no microphone here, as on the test machine.
    static FakeClock cameraClock; // the installed services outlive every test
    static FakeCameraSwitches cameraSwitches;
    services->camera = std::make_unique<FakeCamera>(cameraClock, root + QStringLiteral("/tmp"));
    services->audioRecorder = std::make_unique<FakeAudioRecorder>(cameraClock, cameraSwitches);
#endif
    QDir().mkpath(root + QStringLiteral("/support"));
    QDir().mkpath(root + QStringLiteral("/tmp"));
    Platform::install(std::move(services));
}
