#pragma once

#include "core/time/clock.h"

#include <QByteArray>
#include <QFuture>
#include <QHash>
#include <QList>
#include <QPromise>
#include <QString>

#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

// Extra request headers in the order given.
using RequestHeaders = QList<std::pair<QByteArray, QByteArray>>;

// "GET " + the address's path with digit-only and long hexadecimal segments as ":id".
QString requestFamilyKey(const QString &url);

// Runs one client's requests one at a time in queue order. GETs of one family
// keep 3 s apart and share one request and its answer while they wait or run;
// POSTs are never merged or delayed. Owned through shared_ptr: a running timer
// or request keeps it alive after its client is gone, so its clock must outlive
// every client (the process's own unless a test gives one). UI thread only, no locks.
template<typename R>
class RequestCoordinator : public std::enable_shared_from_this<RequestCoordinator<R>>
{
public:
    using Send = std::function<QFuture<R>(const QByteArray &method, const QString &url,
                                          const std::optional<QByteArray> &body, const RequestHeaders &headers)>;
    static constexpr qint64 kMinimumGapMicros = 3'000'000;

    static std::shared_ptr<RequestCoordinator> create(Send send, Clock &clock = QtClock::process())
    {
        return std::shared_ptr<RequestCoordinator>(new RequestCoordinator(std::move(send), clock));
    }

    QFuture<R> get(const QString &url, const RequestHeaders &headers = {})
    {
        const QString key = requestFamilyKey(url);
        if (const auto it = m_inFlight.constFind(key); it != m_inFlight.constEnd())
            return it.value()->future();
        auto waiter = startedPromise();
        if (const auto it = m_pending.find(key); it != m_pending.end()) {
            it->url = url;
            it->headers = headers;
            it->waiters.push_back(waiter);
            return waiter->future();
        }
        m_pending.insert(key, Pending{url, headers, {waiter}});
        qint64 delay = 0;
        if (const auto last = m_lastFired.constFind(key); last != m_lastFired.constEnd()) {
            const qint64 since = m_clock.nowUs() - last.value();
            if (since < kMinimumGapMicros)
                delay = kMinimumGapMicros - since;
        }
        // Until it fires, the timer's callback keeps this coordinator alive.
        m_gapTimers[key] =
            m_clock.singleShot(delay, [self = this->shared_from_this(), key] { self->firePending(key); });
        return waiter->future();
    }

    QFuture<R> write(const QString &url, const std::optional<QByteArray> &body)
    {
        auto promise = startedPromise();
        m_queue.push_back([self = this->shared_from_this(), url, body, promise]() {
            return self->sendGuarded("POST", url, body, {}).then([promise](QFuture<R> done) {
                settle({promise}, done);
            });
        });
        pump();
        return promise->future();
    }

private:
    using PromisePtr = std::shared_ptr<QPromise<R>>;
    struct Pending
    {
        QString url;
        RequestHeaders headers;
        std::vector<PromisePtr> waiters;
    };
    using Job = std::function<QFuture<void>()>;

    RequestCoordinator(Send send, Clock &clock) : m_send(std::move(send)), m_clock(clock) {}

    static PromisePtr startedPromise()
    {
        auto promise = std::make_shared<QPromise<R>>();
        promise->start();
        return promise;
    }

    static void settle(const std::vector<PromisePtr> &promises, QFuture<R> &done)
    {
        try {
            const R answer = done.result();
            for (const PromisePtr &p : promises) {
                p->addResult(answer);
                p->finish();
            }
        } catch (...) {
            const std::exception_ptr error = std::current_exception();
            for (const PromisePtr &p : promises) {
                p->setException(error);
                p->finish();
            }
        }
    }

    // A send that throws counts like one whose future fails.
    QFuture<R> sendGuarded(const QByteArray &method, const QString &url, const std::optional<QByteArray> &body,
                           const RequestHeaders &headers)
    {
        try {
            return m_send(method, url, body, headers);
        } catch (...) {
            return QtFuture::makeExceptionalFuture<R>(std::current_exception());
        }
    }

    void firePending(const QString &key)
    {
        m_gapTimers.erase(key);
        auto it = m_pending.find(key);
        if (it == m_pending.end())
            return;
        Pending pending = std::move(it.value());
        m_pending.erase(it);
        PromisePtr shared = startedPromise();
        m_inFlight.insert(key, shared);
        m_queue.push_back([self = this->shared_from_this(), key, pending = std::move(pending), shared]() {
            self->m_lastFired.insert(key, self->m_clock.nowUs());
            return self->sendGuarded("GET", pending.url, std::nullopt, pending.headers)
                .then([self, key, waiters = pending.waiters, shared](QFuture<R> done) {
                    self->m_inFlight.remove(key);
                    std::vector<PromisePtr> all = waiters;
                    all.push_back(shared);
                    settle(all, done);
                });
        });
        pump();
    }

    void pump()
    {
        if (m_busy)
            return;
        m_busy = true;
        runNext();
    }

    void runNext()
    {
        while (!m_queue.empty()) {
            Job job = std::move(m_queue.front());
            m_queue.pop_front();
            QFuture<void> running = job();
            if (!running.isFinished()) {
                running.then([self = this->shared_from_this()](QFuture<void>) { self->runNext(); });
                return;
            }
        }
        m_busy = false;
    }

    Send m_send;
    Clock &m_clock;
    std::map<QString, std::unique_ptr<ClockTimer>> m_gapTimers; // one per pending family
    std::deque<Job> m_queue;
    bool m_busy = false;
    QHash<QString, PromisePtr> m_inFlight;
    QHash<QString, Pending> m_pending;
    QHash<QString, qint64> m_lastFired;
};
