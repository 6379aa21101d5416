#include "core/async/serial_worker.h"

#include <QCoreApplication>
#include <QMutex>
#include <QSemaphore>
#include <QTest>
#include <QThread>
#include <QThreadPool>

#include <atomic>

class SerialWorkerTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Jobs run one at a time, in the order posted, off the owner's thread; their
    // answers come back on the owner's thread in the same order.
    void oneAtATimeInOrder()
    {
        QObject owner;
        QThreadPool pool;
        pool.setMaxThreadCount(4);
        SerialWorker worker(&owner, &pool);
        std::atomic<int> running{0};
        std::atomic<int> mostAtOnce{0};
        QMutex mutex;
        QList<int> ran;
        QList<int> answered;
        std::atomic<int> onOwnerThread{0}; // answers here, and no job
        QThread *const ui = QThread::currentThread();
        for (int i = 0; i < 50; ++i)
            worker.post([&, i, ui](SerialWorker::Line &line) {
                const int now = ++running;
                mostAtOnce = std::max(mostAtOnce.load(), now);
                if (QThread::currentThread() == ui)
                    ++onOwnerThread; // a job run here would spoil the count below
                QThread::usleep(200);
                {
                    QMutexLocker lock(&mutex);
                    ran << i;
                }
                --running;
                line.answer([&, i, ui] {
                    answered << i;
                    if (QThread::currentThread() == ui)
                        ++onOwnerThread;
                });
            });
        QTRY_COMPARE_WITH_TIMEOUT(answered.size(), 50, 15000);
        QList<int> expected;
        for (int i = 0; i < 50; ++i)
            expected << i;
        QCOMPARE(ran, expected);
        QCOMPARE(answered, expected);
        QCOMPARE(mostAtOnce.load(), 1);
        QCOMPARE(onOwnerThread.load(), 50);
    }

    // An owner that goes while a job runs does not wait for it: the running job
    // ends on its own and sees the owner gone, its answer and the jobs not
    // started are dropped (and what they hold goes), and answers posted before
    // it went never run.
    void theOwnerGoesWithoutWaiting()
    {
        QThreadPool pool;
        QSemaphore entered;
        QSemaphore open;
        std::atomic<bool> sawGone{false};
        std::atomic<bool> finished{false};
        int answers = 0;
        auto held = std::make_shared<int>(0);
        std::weak_ptr<int> watch = held;
        auto owner = std::make_unique<QObject>();
        auto worker = std::make_unique<SerialWorker>(owner.get(), &pool);
        worker->post([&](SerialWorker::Line &line) {
            line.answer([&] { ++answers; }); // posted while the owner is there, run after it went: never
            entered.release();
            open.acquire();
            sawGone = line.ownerGone();
            line.answer([&] { ++answers; });
            finished = true;
        });
        worker->post([&, held = std::move(held)](SerialWorker::Line &) { ++answers; });
        QVERIFY(entered.tryAcquire(1, 10000));
        worker.reset(); // waiting on the running job would never return: it is held
        owner.reset();
        QVERIFY(watch.expired());
        open.release();
        QTRY_VERIFY_WITH_TIMEOUT(finished.load(), 10000);
        QVERIFY(pool.waitForDone(10000));
        QCoreApplication::processEvents();
        QVERIFY(sawGone.load());
        QCOMPARE(answers, 0);
    }
};

QTEST_MAIN(SerialWorkerTest)
#include "tst_serial_worker.moc"
