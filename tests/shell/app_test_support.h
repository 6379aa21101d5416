#pragma once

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
    QDir().mkpath(root + QStringLiteral("/support"));
    QDir().mkpath(root + QStringLiteral("/tmp"));
    Platform::install(std::move(services));
}
