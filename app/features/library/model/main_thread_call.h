#pragma once

#include <QMetaObject>
#include <QObject>
#include <QThread>

// Runs `f` on the thread of `context` and waits for its answer; directly when the
// caller already is on that thread. For pool jobs that must issue database calls
// from the thread that owns the database. The owner thread must not block on the
// caller meanwhile (it runs its event loop).
template<typename F>
auto callOnThreadOf(QObject *context, F f) -> decltype(f())
{
    using R = decltype(f());
    if (QThread::currentThread() == context->thread())
        return f();
    if constexpr (std::is_void_v<R>) {
        QMetaObject::invokeMethod(context, std::move(f), Qt::BlockingQueuedConnection);
    } else {
        R result{};
        QMetaObject::invokeMethod(context, [&] { result = f(); }, Qt::BlockingQueuedConnection);
        return result;
    }
}
