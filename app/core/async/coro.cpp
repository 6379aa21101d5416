#include "coro.h"

QFuture<bool> finishedWithin(TimerSource &timers, QFuture<void> future, int ms)
{
    struct State
    {
        QPromise<bool> promise;
        bool done = false;
    };
    auto state = std::make_shared<State>();
    state->promise.start();
    QFuture<bool> result = state->promise.future();
    const auto settle = [state](bool inTime) {
        if (state->done)
            return;
        state->done = true;
        state->promise.addResult(inTime);
        state->promise.finish();
    };
    if (future.isFinished()) {
        settle(true);
        return result;
    }
    timers.start(ms, [settle] { settle(false); });
    auto *watcher = new QFutureWatcher<void>;
    // The time-out may still fire after the future won; settle() ignores it.
    QObject::connect(watcher, &QFutureWatcherBase::finished, watcher, [watcher, settle] {
        watcher->deleteLater();
        settle(true);
    });
    watcher->setFuture(future);
    return result;
}
