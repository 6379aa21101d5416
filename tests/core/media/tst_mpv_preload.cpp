#include "core/media/mpv_library.h"

#include "../../shell/log_capture.h"

#include <QTest>

#include <thread>

// Its own process: the library's outcome is kept once per process.
class TestMpvPreload : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { qputenv("LIBMPV_LIBRARY_PATH", "/nonexistent/libmpv-preload.so"); }

    // A launch preloads on a helper thread while it waits; the failure is said
    // by the entry's own step, once, and not by the helper.
    void aFailedPreloadIsReportedByTheFirstUser()
    {
        LogCapture log;
        std::thread helper([] { MpvLibrary::preload(); });
        helper.join();
        QVERIFY2(log.lines().isEmpty(), qPrintable(log.joined()));

        QCOMPARE(MpvLibrary::api(), nullptr);
        QVERIFY2(MpvLibrary::error().contains(QLatin1String("/nonexistent/libmpv-preload.so")),
                 qPrintable(MpvLibrary::error()));
        QCOMPARE(MpvLibrary::api(), nullptr);
        QCOMPARE(log.lines().size(), 1);
        QVERIFY2(log.contains(QStringLiteral("[MpvLibrary] libmpv is not available")), qPrintable(log.joined()));
    }
};

QTEST_GUILESS_MAIN(TestMpvPreload)
#include "tst_mpv_preload.moc"
