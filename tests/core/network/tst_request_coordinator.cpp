/*
 * Drives RequestCoordinator<QString> through a send function that records instead of using a
 * network, and, in all but one of the coordinator tests, a fake clock. The usual path is: queue
 * with get or write, advance the clock so that due work is sent, inspect the recorded calls,
 * answer one through its promise, then read the futures the coordinator handed out. Results are
 * read straight after an answer, without running an event loop, so the coordinator must pass
 * answers on synchronously. The URL-to-family mapping behind joining and spacing is checked
 * separately.
 */
#include "network_test_support.h"

#include "core/network/request_coordinator.h"

#include "fake_clock.h"

#include <QPromise>
#include <QTest>

#include <memory>
#include <stdexcept>

namespace {
// One second in microseconds, the unit of the fake clock, so 2 * kSecond - 1 stops one microsecond
// short of two seconds.
constexpr qint64 kSecond = 1'000'000;

// A send function that records each request and lets the test answer it.
struct RecordingSend
{
    struct Call
    {
        QByteArray method;
        QString url;
        std::optional<QByteArray> body;
        RequestHeaders headers;
        // QPromise can only be moved; sharing it keeps Call copyable and the promise alive after
        // the send function returns. A promise destroyed unfinished would cancel its future.
        std::shared_ptr<QPromise<QString>> promise;
    };
    std::vector<Call> calls;
    bool throwing = false;

    // The returned function keeps a pointer to this object, so the recorder must stay in place for
    // as long as the coordinator may send. The tests declare it before the coordinator for that
    // reason.
    RequestCoordinator<QString>::Send function()
    {
        return [this](const QByteArray &method, const QString &url, const std::optional<QByteArray> &body,
                      const RequestHeaders &headers) -> QFuture<QString> {
            // Read on every call, so a test can switch failures off after the coordinator has been
            // created. A throwing call is not recorded.
            if (throwing)
                throw std::runtime_error("send broke");
            auto promise = std::make_shared<QPromise<QString>>();
            promise->start();
            calls.push_back({method, url, body, headers, promise});
            return promise->future();
        };
    }
    // Finishing the promise is what completes the future; addResult alone would leave resultOf
    // reporting "<waiting>". An index that was not sent yet throws from at().
    void answer(std::size_t index, const QString &value)
    {
        calls.at(index).promise->addResult(value);
        calls.at(index).promise->finish();
    }
    // Method and URL in the order of sending, so one comparison checks count, order and target
    // together.
    QStringList sent() const
    {
        QStringList out;
        for (const Call &c : calls)
            out.append(QString::fromLatin1(c.method) + QLatin1Char(' ') + c.url);
        return out;
    }
};

// result() blocks on an unfinished future and would hang the test, hence the placeholder text. A
// future that failed rethrows its exception here.
QString resultOf(const QFuture<QString> &f) { return f.isFinished() ? f.result() : QStringLiteral("<waiting>"); }
} // namespace

class TestRequestCoordinator : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void firstGetLeavesOnNextTurn()
    {
        RecordingSend send;
        auto coordinator = RequestCoordinator<QString>::create(send.function()); // real timers
        QFuture<QString> answer = coordinator->get(QStringLiteral("http://h/api/sync/version"));
        // Even with nothing to wait for, get does not send from inside the call.
        QCOMPARE(send.calls.size(), 0u);
        // The retry loop runs the event loop, which the real timers need in order to fire.
        QTRY_COMPARE(send.calls.size(), 1u);
        send.answer(0, QStringLiteral("v1"));
        QCOMPARE(resultOf(answer), QStringLiteral("v1"));
    }

    void getJoinsQueuedOrRunningFamily()
    {
        FakeClock clock;
        RecordingSend send;
        auto coordinator = RequestCoordinator<QString>::create(send.function(), clock);
        QFuture<QString> first = coordinator->get(QStringLiteral("http://h/api/videos/1/url"));
        // Advancing by zero fires what is due now; a family's first GET has no gap to wait out.
        clock.advanceUs(0);
        QCOMPARE(send.sent(), QStringList{"GET http://h/api/videos/1/url"});
        // Running now: a GET of the same family, another id and a query, sends nothing.
        QFuture<QString> second = coordinator->get(QStringLiteral("http://h/api/videos/2/url?q=light"));
        // Five seconds is longer than the gap between two requests of a family, so the second GET
        // really joined the running one and was not merely delayed.
        clock.advanceUs(5 * kSecond);
        QCOMPARE(send.calls.size(), 1u);
        send.answer(0, QStringLiteral("answer-1"));
        QCOMPARE(resultOf(first), QStringLiteral("answer-1"));
        QCOMPARE(resultOf(second), QStringLiteral("answer-1"));
    }

    void gapAndMergingOfWaitingGets()
    {
        FakeClock clock;
        RecordingSend send;
        auto coordinator = RequestCoordinator<QString>::create(send.function(), clock);
        coordinator->get(QStringLiteral("http://h/api/videos/1/url"));
        clock.advanceUs(0);
        send.answer(0, QStringLiteral("one"));

        clock.advanceUs(1 * kSecond);
        // Both calls wait in the same family and become one request. The later URL and headers
        // replace the earlier ones, and both futures get its answer.
        QFuture<QString> a = coordinator->get(QStringLiteral("http://h/api/videos/5/url"), {{"x-test", "first"}});
        QFuture<QString> b = coordinator->get(QStringLiteral("http://h/api/videos/6/url"),
                                              {{"x-test", "later"}});
        // The gap is three seconds: the first request left at 0 s and it is now 1 s, so the timer
        // must ask for the remaining 2 s.
        QCOMPARE(clock.requestedUs().last(), 2 * kSecond);
        clock.advanceUs(2 * kSecond - 1);
        QCOMPARE(send.calls.size(), 1u); // not before the gap
        clock.advanceUs(1);
        QCOMPARE(send.sent().last(), QStringLiteral("GET http://h/api/videos/6/url"));
        QCOMPARE(send.calls.size(), 2u);
        QCOMPARE(send.calls[1].headers, (RequestHeaders{{"x-test", "later"}})); // the later call's headers
        send.answer(1, QStringLiteral("six"));
        QCOMPARE(resultOf(a), QStringLiteral("six"));
        QCOMPARE(resultOf(b), QStringLiteral("six"));

        // Another family has its own gap: sent at once.
        coordinator->get(QStringLiteral("http://h/api/sync/snapshot"));
        QCOMPARE(clock.requestedUs().last(), 0);
    }

    void postsRunInOrderAndAroundGets()
    {
        FakeClock clock;
        RecordingSend send;
        auto coordinator = RequestCoordinator<QString>::create(send.function(), clock);
        QFuture<QString> get1 = coordinator->get(QStringLiteral("http://h/api/sync/version"));
        clock.advanceUs(0); // the GET runs
        QFuture<QString> p1 = coordinator->write(QStringLiteral("http://h/api/a"), QByteArray("1"));
        // No body is kept apart from an empty one: std::nullopt must reach the send function as
        // std::nullopt.
        QFuture<QString> p2 = coordinator->write(QStringLiteral("http://h/api/b"), std::nullopt);
        QCOMPARE(send.sent(), QStringList{"GET http://h/api/sync/version"}); // POSTs wait for the GET
        send.answer(0, QStringLiteral("g1"));
        // The answer to the GET releases the first POST without the clock moving. The count is 2,
        // not 3, because the second POST waits for the first one's answer.
        QCOMPARE(send.sent().size(), 2);
        QCOMPARE(send.calls[1].body, std::optional<QByteArray>("1"));
        send.answer(1, QStringLiteral("a"));
        QCOMPARE(send.sent().last(), QStringLiteral("POST http://h/api/b"));
        QCOMPARE(send.calls[2].body, std::optional<QByteArray>());
        send.answer(2, QStringLiteral("b"));
        QCOMPARE(resultOf(p1), QStringLiteral("a"));
        QCOMPARE(resultOf(p2), QStringLiteral("b"));

        // A GET held back by its gap lets a later POST go first.
        clock.advanceUs(1 * kSecond);
        // The first GET left at 0 s and it is now 1 s, so this one has 2 s to wait.
        QFuture<QString> delayed = coordinator->get(QStringLiteral("http://h/api/sync/version"));
        coordinator->write(QStringLiteral("http://h/api/c"), std::nullopt);
        QCOMPARE(send.sent().last(), QStringLiteral("POST http://h/api/c"));
        send.answer(3, QStringLiteral("c"));
        clock.advanceUs(2 * kSecond);
        QCOMPARE(send.sent().last(), QStringLiteral("GET http://h/api/sync/version"));
        send.answer(4, QStringLiteral("g2"));
        QCOMPARE(resultOf(delayed), QStringLiteral("g2"));
    }

    // The two ways a send can fail: by throwing before there is a future, or through the future it
    // returned.
    void failingSendFailsEveryWaiterAndFreesTheFamily_data()
    {
        QTest::addColumn<bool>("throws");
        QTest::newRow("send throws") << true;
        QTest::newRow("send's answer fails") << false;
    }
    void failingSendFailsEveryWaiterAndFreesTheFamily()
    {
        QFETCH(bool, throws);
        FakeClock clock;
        RecordingSend send;
        send.throwing = throws;
        auto coordinator = RequestCoordinator<QString>::create(send.function(), clock);
        QFuture<QString> a = coordinator->get(QStringLiteral("http://h/api/videos/1/url"));
        QFuture<QString> b = coordinator->get(QStringLiteral("http://h/api/videos/2/url"));
        // In the throwing case the exception is raised during this call, so the coordinator has to
        // catch it and hand it to the waiters.
        clock.advanceUs(0);
        QList<QFuture<QString>> waiters{a, b};
        // A third GET can join only while a request is running. After a throw none is, and it
        // would start a new request instead.
        if (!throws) {
            waiters.append(coordinator->get(QStringLiteral("http://h/api/videos/3/url"))); // joins the running one
            send.calls[0].promise->setException(std::make_exception_ptr(std::runtime_error("send broke")));
            send.calls[0].promise->finish();
        }
        // With two waiters the last pointer repeats the second one, so the same loop serves both
        // rows.
        for (QFuture<QString> *f : {&waiters[0], &waiters[1], &waiters.last()}) {
            QVERIFY(f->isFinished());
            QVERIFY_THROWS_EXCEPTION(std::runtime_error, f->result());
        }
        // Free again: the next GET waits out the gap and is sent, and so is a POST.
        send.throwing = false;
        // Zero if the send threw, one if its answer failed, so the check below counts from here.
        const auto before = send.calls.size();
        QFuture<QString> again = coordinator->get(QStringLiteral("http://h/api/videos/4/url"));
        // No time has passed since the failed send, so the whole gap of three seconds is still to
        // come.
        clock.advanceUs(3 * kSecond);
        QCOMPARE(send.calls.size(), before + 1);
        send.answer(send.calls.size() - 1, QStringLiteral("ok"));
        QCOMPARE(resultOf(again), QStringLiteral("ok"));
    }

    // A key is the method and the path without host or query, with id segments replaced by :id.
    // Numbers, UUIDs and 16 hex digits count as ids here, while 15 hex digits stay as they are.
    void familyKeys_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("key");
        QTest::newRow("number and query") << "https://h/api/videos/123/url?q=light" << "GET /api/videos/:id/url";
        QTest::newRow("16 hex") << "https://h/api/videos/9f86d081884c7d65/url" << "GET /api/videos/:id/url";
        QTest::newRow("uuid") << "https://h/api/videos/0b7e2d9a-1c1f-4e6b-9c55-0e0c4a7f3a21/url"
                              << "GET /api/videos/:id/url";
        QTest::newRow("15 hex stays") << "https://h/api/videos/9f86d081884c7d6/url"
                                      << "GET /api/videos/9f86d081884c7d6/url";
        QTest::newRow("sync version") << "https://h/api/sync/version" << "GET /api/sync/version";
        QTest::newRow("sync snapshot") << "https://h/api/sync/snapshot" << "GET /api/sync/snapshot";
        // Splitting must not drop empty segments: //api//1/ becomes //api//:id/ with every slash
        // in place.
        QTest::newRow("empty segments kept") << "https://h//api//1/" << "GET //api//:id/";
    }
    void familyKeys()
    {
        QFETCH(QString, url);
        QFETCH(QString, key);
        QCOMPARE(requestFamilyKey(url), key);
    }
};

QTEST_GUILESS_MAIN(TestRequestCoordinator)
#include "tst_request_coordinator.moc"
