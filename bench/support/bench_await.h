#pragma once

#include <QCoreApplication>
#include <QFuture>

#include <type_traits>

// A future's result, running the event loop until it is there; a failure rethrows.
// For futures that finish through the event loop (the loop sleeps between events).
template<typename T>
T benchAwait(QFuture<T> f)
{
    while (!f.isFinished())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    f.waitForFinished();
    if constexpr (!std::is_void_v<T>)
        return f.result();
}
