// The controller over the real libmpv engine and real timers, on the practice clip.
#include "core/platform/mpv/mpv_media_player.h"
#include "features/player/model/player_controller.h"

#include "../player_fakes.h"
#include "broken_files.h"
#include "test_clips.h"

#include <QTemporaryDir>
#include <QTest>

#include <clocale>

class TestPlayerMpv : public QObject
{
    Q_OBJECT

    struct Rig
    {
        QtClock timers;
        FakeStore store;
        std::unique_ptr<PlayerController> controller;
        QList<qint64> positions;

        explicit Rig(std::optional<qint64> a, std::optional<qint64> b, const QString &clip = TestClips::practice6s())
        {
            controller = std::make_unique<PlayerController>(oneLocalVideo(
                store, timers, std::make_unique<MpvMediaPlayer>(QStringList{"vo=null", "ao=null"}), clip, a, b));
            QObject::connect(controller->mediaPlayer(), &MediaPlayer::positionChanged,
                             [this](qint64 ms) { positions << ms; });
        }
    };

private Q_SLOTS:
    void initTestCase() { std::setlocale(LC_NUMERIC, "C"); }

    void abRepeatPausesAtBAndLandsOnA()
    {
        Rig r(1000, 2000);
        r.controller->loadSession(std::nullopt, 1);
        // Two full returns.
        auto returns = [&] {
            int n = 0;
            for (int i = 1; i < r.positions.size(); ++i)
                if (r.positions[i - 1] >= 2000 && r.positions[i] < 2000)
                    ++n;
            return n;
        };
        QTRY_VERIFY_WITH_TIMEOUT(returns() >= 2, 30000);
        // The clip's keyframes are at 0 and 2 s, so an inexact seek lands before A.
        // The first report after a landing trails it by however long the event loop
        // was busy (libmpv coalesces position changes), so only B bounds it above.
        auto atA = [](qint64 ms) { return ms >= 999 && ms < 2000; };
        QVERIFY2(atA(r.positions.first()), qPrintable(QString::number(r.positions.first())));
        // How far past B the first report lies depends on how busy the machine is;
        // what the controller owns is pausing at that first report: at most the
        // frames already under way follow it before the return.
        int pastB = 0;
        for (int i = 1; i < r.positions.size(); ++i) {
            if (r.positions[i] >= 2000) {
                ++pastB;
                QVERIFY2(pastB <= 3, qPrintable(QStringLiteral("still playing at %1 after B").arg(r.positions[i])));
            } else {
                pastB = 0;
            }
            if (r.positions[i - 1] >= 2000 && r.positions[i] < 2000)
                QVERIFY2(atA(r.positions[i]),
                         qPrintable(QStringLiteral("landed at %1").arg(r.positions[i])));
        }
        QCOMPARE(r.controller->state().abCountdown, std::nullopt);
    }

    void endOfShortClipOpensTheNextEntry()
    {
        Rig r(std::nullopt, std::nullopt, TestClips::short1500ms());
        Video second = r.store.videos[1];
        second.id = 2;
        second.filePath = TestClips::practice6s();
        r.store.videos[2] = second;
        r.store.memberships = {{5, 1, 0}, {5, 2, 1}};
        r.store.settings[QStringLiteral("loop_mode")] = QStringLiteral("none");
        r.controller->loadSession(5, 1);
        QTRY_VERIFY_WITH_TIMEOUT(r.controller->state().currentIndex == 1, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(r.controller->state().duration > 5000, 20000);
        QTRY_VERIFY(r.controller->state().isPlaying);
        QCOMPARE(r.controller->state().playbackError, std::nullopt);
    }

    void unplayableFileReportsOpenFailed_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QFile text(TestClips::broken());
        QVERIFY(text.open(QIODevice::ReadOnly));
        QTest::newRow("text") << text.readAll();
        for (const BrokenFiles::File &f : BrokenFiles::all())
            QTest::newRow(f.name) << f.bytes;
    }
    void unplayableFileReportsOpenFailed()
    {
        QFETCH(QByteArray, bytes);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("clip.mp4"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
        file.close();
        Rig r(std::nullopt, std::nullopt, path);
        r.controller->loadSession(std::nullopt, 1);
        QTRY_COMPARE_WITH_TIMEOUT(r.controller->state().playbackError, std::optional<PlaybackError>(PlaybackError::openFailed),
                                  20000);
        QCOMPARE(r.controller->state().video->id, qint64(1));
    }

    void audioOnlyEntryIsFlagged()
    {
        Rig r(std::nullopt, std::nullopt, TestClips::audioOnly());
        r.controller->loadSession(std::nullopt, 1);
        QVERIFY(r.controller->state().isAudioOnly);
        QTRY_VERIFY_WITH_TIMEOUT(r.controller->state().duration > 2500, 20000);
        QCOMPARE(r.controller->state().videoWidth, std::nullopt);
    }
};

QTEST_GUILESS_MAIN(TestPlayerMpv)
#include "tst_player_mpv.moc"
