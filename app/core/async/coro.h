#pragma once

// Coroutines for the application's start-up and close flows: each reads as the
// list of steps it is. `co_await` a QFuture resumes on the UI thread when it
// finishes and rethrows its failure; `co_await Delay{clock, ms}` resumes when a
// timer of the injected clock fires. A Task starts at once and offers a QFuture<void>.

#include "core/time/clock.h"

#include <QFuture>
#include <QFutureWatcher>
#include <QPromise>

#include <coroutine>
#include <exception>
#include <memory>
#include <stdexcept>

struct Task
{
    struct promise_type
    {
        QPromise<void> promise;
        Task get_return_object()
        {
            promise.start();
            return Task{promise.future()};
        }
        std::suspend_never initial_suspend() noexcept { return {}; }
        std::suspend_never final_suspend() noexcept { return {}; }
        void return_void() { promise.finish(); }
        void unhandled_exception()
        {
            promise.setException(std::current_exception());
            promise.finish();
        }
    };
    QFuture<void> future;
};

// A coroutine with a result, offered as a QFuture<T>; starts at once like Task.
template<typename T>
struct ValueTask
{
    struct promise_type
    {
        QPromise<T> promise;
        ValueTask get_return_object()
        {
            promise.start();
            return ValueTask{promise.future()};
        }
        std::suspend_never initial_suspend() noexcept { return {}; }
        std::suspend_never final_suspend() noexcept { return {}; }
        void return_value(T value)
        {
            promise.addResult(std::move(value));
            promise.finish();
        }
        void unhandled_exception()
        {
            promise.setException(std::current_exception());
            promise.finish();
        }
    };
    QFuture<T> future;
};

template<typename T>
struct FutureAwaiter
{
    QFuture<T> future;
    bool await_ready() const { return future.isFinished(); }
    void await_suspend(std::coroutine_handle<> h)
    {
        auto *watcher = new QFutureWatcher<T>;
        QObject::connect(watcher, &QFutureWatcherBase::finished, watcher, [watcher, h] {
            watcher->deleteLater();
            h.resume();
        });
        watcher->setFuture(future);
    }
    T await_resume()
    {
        if (future.isCanceled() && future.resultCount() == 0) {
            future.waitForFinished(); // rethrows a stored failure
            throw std::runtime_error("cancelled");
        }
        if constexpr (std::is_void_v<T>)
            future.waitForFinished();
        else
            return future.result();
    }
};

template<typename T>
FutureAwaiter<T> operator co_await(QFuture<T> future)
{
    return FutureAwaiter<T>{std::move(future)};
}

inline FutureAwaiter<void> operator co_await(Task task)
{
    return FutureAwaiter<void>{std::move(task.future)};
}

template<typename T>
FutureAwaiter<T> operator co_await(ValueTask<T> task)
{
    return FutureAwaiter<T>{std::move(task.future)};
}

// Resumes after `ms` on the given clock; never when the clock goes first.
struct Delay
{
    Delay(Clock &clock, int ms) : clock(clock), ms(ms) {}
    Clock &clock;
    int ms;
    std::unique_ptr<ClockTimer> timer; // in the coroutine's frame while it waits
    bool await_ready() const { return false; }
    void await_suspend(std::coroutine_handle<> h) { timer = clock.singleShot(usFromMs(ms), [h] { h.resume(); }); }
    void await_resume() const {}
};

// The first of a future and a time-out: true when the future finished in time
// (its failure is not looked at).
QFuture<bool> finishedWithin(Clock &clock, QFuture<void> future, int ms);
