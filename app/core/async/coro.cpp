/*
 * Races a future against a clock timer: whichever ends first calls the shared settle step, and
 * `done` turns the later call into nothing.
 */
#include "coro.h"

QFuture<bool> finishedWithin(Clock &clock, QFuture<void> future, int ms)
{
    struct State
    {
        QPromise<bool> promise;
        bool done = false;
        std::unique_ptr<ClockTimer> limit;
    };
    auto state = std::make_shared<State>();
    state->promise.start();
    QFuture<bool> result = state->promise.future();
    const auto settle = [state](bool inTime) {
        if (state->done)
            return;
        state->done = true;
        state->limit.reset(); // its callback holds the state
        state->promise.addResult(inTime);
        state->promise.finish();
    };
    // A future already finished answers true even with ms = 0, and neither timer nor watcher is
    // made.
    if (future.isFinished()) {
        settle(true);
        return result;
    }
    state->limit = clock.singleShot(usFromMs(ms), [settle] { settle(false); });
    auto *watcher = new QFutureWatcher<void>;
    QObject::connect(watcher, &QFutureWatcherBase::finished, watcher, [watcher, settle] {
        watcher->deleteLater();
        settle(true);
    });
    watcher->setFuture(future);
    return result;
}
