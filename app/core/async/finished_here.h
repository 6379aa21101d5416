#pragma once

#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <QPromise>

#include <exception>
#include <memory>
#include <type_traits>

// The same outcome as `future`, finished on `context`'s thread. A continuation
// attached with then() to a future that another thread finishes at that moment
// can run twice in this Qt (the attach sees it finished and runs it, and the
// finishing thread runs it again), which crashes. Attached to the returned
// future on `context`'s thread, it runs once. Should `context` go first, the
// returned future ends cancelled.
template<typename T>
QFuture<T> finishedHere(QFuture<T> future, QObject *context)
{
    auto promise = std::make_shared<QPromise<T>>();
    promise->start();
    QFuture<T> here = promise->future();
    auto *watcher = new QFutureWatcher<T>(context);
    QObject::connect(watcher, &QFutureWatcherBase::finished, watcher, [watcher, promise] {
        watcher->deleteLater();
        QFuture<T> done = watcher->future();
        try {
            done.waitForFinished(); // rethrows a stored failure
            if constexpr (!std::is_void_v<T>) {
                if (done.resultCount() > 0)
                    promise->addResult(done.result());
            }
            if (done.isCanceled())
                promise->future().cancel();
        } catch (...) {
            promise->setException(std::current_exception());
        }
        promise->finish();
    });
    watcher->setFuture(future);
    return here;
}
