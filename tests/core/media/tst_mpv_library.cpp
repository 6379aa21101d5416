/*
 * Checks where libmpv is looked for, what a failed load reports, and that the real library opens a
 * clip. The last test needs an installed libmpv and calls it through the function table that
 * MpvLibrary::api() returns.
 */
#include "core/media/mpv_library.h"

#include "test_clips.h"

#include <QTest>

#include <clocale>

class TestMpvLibrary : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // mpv_create() returns null unless LC_NUMERIC is C, and on Unix the Qt application object has
    // already applied the user's locale by now.
    void initTestCase() { std::setlocale(LC_NUMERIC, "C"); }

    void candidatesHonourEnvironment()
    {
        qputenv("LIBMPV_LIBRARY_PATH", "/opt/custom/libmpv.so");
        QCOMPARE(MpvLibrary::candidateNames(), QStringList{QStringLiteral("/opt/custom/libmpv.so")});
        // The tests share one process, so a variable left set would also steer the lookup of the
        // real library.
        qunsetenv("LIBMPV_LIBRARY_PATH");
        QCOMPARE(MpvLibrary::candidateNames().first(), QStringLiteral("libmpv.so.2"));
    }

    void bogusPathNamesTheLibrary()
    {
        const auto loaded = MpvLibrary::loadFrom(QStringLiteral("/nonexistent/libmpv-bogus.so"));
        QCOMPARE(loaded.api, nullptr);
        QVERIFY2(loaded.error.contains(QLatin1String("/nonexistent/libmpv-bogus.so")), qPrintable(loaded.error));
    }

    void loadsAndPlaysTheRealLibrary()
    {
        const MpvApi *mpv = MpvLibrary::api();
        QVERIFY2(mpv, qPrintable(MpvLibrary::error()));
        QCOMPARE(MpvLibrary::api(), mpv); // loaded once

        mpv_handle *h = mpv->create();
        QVERIFY(h);
        mpv->set_option_string(h, "vo", "null");
        mpv->set_option_string(h, "ao", "null");
        mpv->set_option_string(h, "pause", "yes");
        QCOMPARE(mpv->initialize(h), 0);
        const QByteArray file = TestClips::videoWithAudio().toUtf8();
        const char *cmd[] = {"loadfile", file.constData(), nullptr};
        QCOMPARE(mpv->command(h, cmd), 0);

        // Stays 0 if the deadline passes before the file is loaded, so a timeout fails the
        // duration check.
        double duration = 0;
        QDeadlineTimer deadline(20000);
        while (!deadline.hasExpired()) {
            mpv_event *e = mpv->wait_event(h, 1.0);
            if (e->event_id == MPV_EVENT_FILE_LOADED) {
                QCOMPARE(mpv->get_property(h, "duration", MPV_FORMAT_DOUBLE, &duration), 0);
                break;
            }
        }
        QVERIFY(qAbs(duration - 3.0) < 0.1);
        mpv->terminate_destroy(h);
    }
};

QTEST_GUILESS_MAIN(TestMpvLibrary)
#include "tst_mpv_library.moc"
