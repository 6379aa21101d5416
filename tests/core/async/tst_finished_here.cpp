/*
 * Tests that finishedHere brings the outcome of a pool job to the thread of a context object. One
 * test floods it with very short jobs, to hit the moment at which a continuation is attached. The
 * other follows the two ways a job yields no value: it throws, or the context is destroyed first.
 */
#include "core/async/finished_here.h"

#include <QCoreApplication>
#include <QSemaphore>
#include <QTest>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <atomic>
#include <stdexcept>

class FinishedHereTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Jobs that end while their continuation is being attached: each
    // continuation runs once, on the UI thread, with its job's value.
    void eachContinuationRunsOnceHere()
    {
        QObject context;
        constexpr int kJobs = 3000;
        std::atomic<int> runs{0};
        std::atomic<int> elsewhere{0};
        qint64 sum = 0;
        QThread *const ui = QThread::currentThread();
        for (int i = 0; i < kJobs; ++i)
            finishedHere(QtConcurrent::run([i] { return i; }), &context).then(&context, [&, ui](int value) {
                ++runs;
                if (QThread::currentThread() != ui)
                    ++elsewhere;
                sum += value;
            });
        QTRY_COMPARE_WITH_TIMEOUT(runs.load(), kJobs, 60000);
        // One more round of events, so that a continuation queued twice would push the count above
        // kJobs.
        QCoreApplication::processEvents();
        QCOMPARE(runs.load(), kJobs);
        QCOMPARE(elsewhere.load(), 0);
        // 0 + 1 + ... + 2999 = 4498500; a value delivered twice in place of another shows here
        // though the count is right.
        QCOMPARE(sum, qint64(kJobs) * (kJobs - 1) / 2);
    }

    void aFailureAndAnEarlyGoingPassThrough()
    {
        QObject context;
        QFuture<int> failed = finishedHere(QtConcurrent::run([]() -> int { throw std::runtime_error("no"); }), &context);
        QTRY_VERIFY(failed.isFinished());
        QVERIFY_THROWS_EXCEPTION(std::exception, failed.result());

        QThreadPool pool;
        pool.setMaxThreadCount(1);
        QSemaphore held;
        auto *gone = new QObject;
        QFuture<int> orphaned = finishedHere(QtConcurrent::run(&pool, [&held] {
                                                 // Blocks until the context is deleted, so the job
                                                 // cannot end before it.
                                                 held.acquire();
                                                 return 1;
                                             }),
                                             gone);
        delete gone;
        held.release();
        pool.waitForDone();
        QTRY_VERIFY(orphaned.isFinished());
        QVERIFY(orphaned.isCanceled());
    }
};

QTEST_GUILESS_MAIN(FinishedHereTest)
#include "tst_finished_here.moc"
