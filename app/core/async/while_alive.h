#pragma once

#include <QCoreApplication>
#include <QFuture>
#include <QPointer>

#include <type_traits>
#include <utility>

// Runs `step` with the future's value on the UI thread once it finishes, only
// while `owner` still exists. Unlike then(owner, ...), an owner deleted first
// (a page a session change replaced, a service of a scope an account switch
// disposed) makes the step do nothing instead of losing the continuation's
// context. A failure of the future passes by the step.
template<typename T, typename Step>
QFuture<void> thenWhileAlive(QFuture<T> future, QObject *owner, Step step)
{
    QPointer<QObject> alive(owner);
    if constexpr (std::is_void_v<T>) {
        return future.then(QCoreApplication::instance(), [alive, step = std::move(step)]() mutable {
            if (alive)
                step();
        });
    } else {
        return future.then(QCoreApplication::instance(), [alive, step = std::move(step)](const T &value) mutable {
            if (alive)
                step(value);
        });
    }
}
