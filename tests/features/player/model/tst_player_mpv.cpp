// The controller over the real libmpv engine and real timers, on the practice clip.
#include "core/media/mpv_library.h"
#include "core/platform/mpv/mpv_media_player.h"
#include "features/player/model/player_controller.h"

#include "../player_fakes.h"
#include "broken_files.h"
#include "test_clips.h"

#include <QDir>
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

        // audio: the computer's own sound output, as the program plays; none of the tests' machines need have one.
        explicit Rig(std::optional<qint64> a, std::optional<qint64> b, const QString &clip = TestClips::practice6s(),
                     const QStringList &audio = {QStringLiteral("ao=null")})
        {
            controller = std::make_unique<PlayerController>(oneLocalVideo(
                store, timers, std::make_unique<MpvMediaPlayer>(QStringList{QStringLiteral("vo=null")} + audio), clip, a, b));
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

    // Sound files seek by their own frames (an mp3's are 26 ms, and its index is
    // coarse): every return still lands on A, A and B stay as they were, and no
    // report before A comes between a landing and B. With one second of countdown
    // too, where the return starts from a pause. Through the computer's own sound
    // output, which need not exist: a sound file plays on without one.
    void abRepeatOnSoundFilesLandsOnA_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("rest");
        for (const char *name : {"tone.mp3", "cover_art.mp3", "tone.m4a", "tone.ogg"}) {
            const QString file = QString::fromLatin1(name);
            QTest::addRow("%s", name) << file << 0;
            QTest::addRow("%s, 1 s countdown", name) << file << 1;
        }
    }
    void abRepeatOnSoundFilesLandsOnA()
    {
        QFETCH(QString, file);
        QFETCH(int, rest);
        const qint64 a = 1300, b = 2100;
        Rig r(a, b, QDir(TestClips::directory()).filePath(QStringLiteral("corpus/") + file), {});
        r.store.settings[QStringLiteral("rest_seconds")] = QString::number(rest);
        QList<std::optional<qint64>> starts;
        QObject::connect(r.controller.get(), &PlayerController::changed,
                         [&](const PlayerState &s) {
                             if (s.video) // from the open on
                                 starts << s.abRange.a;
                         });
        r.controller->loadSession(std::nullopt, 1);
        const auto returns = [&] {
            int n = 0;
            for (int i = 1; i < r.positions.size(); ++i)
                if (r.positions[i - 1] >= b && r.positions[i] < b)
                    ++n;
            return n;
        };
        QTRY_VERIFY_WITH_TIMEOUT(returns() >= 3, 60000);
        const QString trace = [&] {
            QStringList t;
            for (qint64 p : r.positions)
                t << QString::number(p);
            return t.join(QLatin1Char(' '));
        }();
        // From the open at A on, nothing reports a position before A.
        for (qint64 p : r.positions)
            QVERIFY2(p >= a - 1, qPrintable(trace));
        for (const std::optional<qint64> &start : starts)
            QCOMPARE(start, std::optional<qint64>(a));
        QCOMPARE(r.controller->state().abRange.b, std::optional<qint64>(b));
    }

    // Paused, a seek on a sound file shows where it went, and A marked then is that
    // time; libmpv's own count stays about 0.2 s short of it (the sound the output
    // holds) until playback resumes, which near the start made A 0.
    void pausedSeekOnASoundFileMarksItsTarget_data()
    {
        QTest::addColumn<QString>("file");
        for (const char *name : {"tone.mp3", "tone.opus", "tone.m4a", "cover_art.mp3"})
            QTest::addRow("%s", name) << QString::fromLatin1(name);
    }
    void pausedSeekOnASoundFileMarksItsTarget()
    {
        QFETCH(QString, file);
        Rig r(std::nullopt, std::nullopt, QDir(TestClips::directory()).filePath(QStringLiteral("corpus/") + file), {});
        r.controller->loadSession(std::nullopt, 1);
        QTRY_VERIFY_WITH_TIMEOUT(r.controller->state().isPlaying && r.controller->state().position > 300, 20000);
        r.controller->pause();
        QTRY_VERIFY_WITH_TIMEOUT(!r.controller->state().isPlaying, 20000);
        auto *mpv = qobject_cast<MpvMediaPlayer *>(r.controller->mediaPlayer());
        QVERIFY(mpv && mpv->handle());
        const auto engine = [mpv](const char *name) {
            double value = -1;
            int flag = -1;
            if (qstrcmp(name, "seeking") == 0)
                return MpvLibrary::api()->get_property(mpv->handle(), name, MPV_FORMAT_FLAG, &flag) >= 0 ? double(flag) : -1.0;
            MpvLibrary::api()->get_property(mpv->handle(), name, MPV_FORMAT_DOUBLE, &value);
            return value;
        };
        for (qint64 target : {1700, 150, 2400}) {
            const double before = engine("time-pos");
            r.controller->seekTo(target);
            // libmpv has landed: its count moved and it no longer seeks.
            QTRY_VERIFY_WITH_TIMEOUT(engine("time-pos") != before && engine("seeking") == 0.0, 20000);
            QTest::qWait(100); // lets the landing's report through; what follows holds either way
            r.controller->markAbStart();
            const qint64 a = r.controller->state().abRange.a.value_or(-1);
            QVERIFY2(a == target, qPrintable(QStringLiteral("a seek to %1 marked A at %2").arg(target).arg(a)));
            QCOMPARE(r.controller->state().position, target);
        }
        // Played on from there, it moves on from the target.
        r.controller->play();
        QTRY_VERIFY_WITH_TIMEOUT(r.controller->state().position > 2500, 20000);
    }

    // The engine's promise: a seek lands on the first frame at or after the target,
    // whatever the container (MPEG-2 program streams have no index to seek by).
    // Played on at once from a paused seek, the first report is the frame it landed
    // on or one just after it (reports are coalesced); a seek that landed late
    // starts further on.
    void seekLandsOnTheFrameAtTheTarget_data()
    {
        QTest::addColumn<QString>("path");
        for (const TestClips::CorpusClip &clip : TestClips::corpus())
            if (clip.kind == TestClips::CorpusClip::Kind::video && clip.missing.isEmpty() && clip.name.size() < 30)
                QTest::newRow(clip.name.toUtf8().constData()) << clip.path;
    }
    void seekLandsOnTheFrameAtTheTarget()
    {
        QFETCH(QString, path);
        MpvMediaPlayer player(QStringList{QStringLiteral("vo=null"), QStringLiteral("ao=null")});
        QList<qint64> positions;
        bool playing = false;
        connect(&player, &MediaPlayer::positionChanged, this, [&](qint64 ms) { positions << ms; });
        connect(&player, &MediaPlayer::playingChanged, this, [&](bool p) { playing = p; });
        bool opened = false;
        player.open(path, std::nullopt, [&](const QString &error) { opened = error.isEmpty(); });
        QTRY_VERIFY_WITH_TIMEOUT(opened && playing, 20000);
        // 25 frames a second throughout (the variable-rate clip slows after 2 s).
        for (qint64 target : {1500, 600, 1900}) {
            player.pause();
            QTRY_VERIFY_WITH_TIMEOUT(!playing, 20000);
            positions.clear();
            player.seek(target);
            player.play();
            QTRY_VERIFY_WITH_TIMEOUT(!positions.isEmpty() && positions.last() >= target + 120, 20000);
            QVERIFY2(positions.first() >= target && positions.first() < target + 120,
                     qPrintable(QStringLiteral("seek to %1: %2").arg(target).arg([&] {
                         QStringList t;
                         for (qint64 p : positions)
                             t << QString::number(p);
                         return t.join(QLatin1Char(' '));
                     }())));
        }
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

    // After a video, a file that cannot be opened and a sound file show no length
    // or picture size of the video before them.
    void theNextEntryKeepsNothingOfTheVideoBefore()
    {
        Rig r(std::nullopt, std::nullopt, TestClips::practice6s());
        Video broken = r.store.videos[1];
        broken.id = 2;
        broken.filePath = TestClips::broken();
        r.store.videos[2] = broken;
        Video sound = r.store.videos[1];
        sound.id = 3;
        sound.filePath = TestClips::audioOnly();
        r.store.videos[3] = sound;
        r.store.memberships = {{5, 1, 0}, {5, 2, 1}, {5, 3, 2}};
        r.controller->loadSession(5, 1);
        QTRY_VERIFY_WITH_TIMEOUT(r.controller->state().duration > 5000 && r.controller->state().videoWidth == 160, 20000);
        r.controller->next();
        QTRY_COMPARE_WITH_TIMEOUT(r.controller->state().playbackError, std::optional<PlaybackError>(PlaybackError::openFailed),
                                  20000);
        QTRY_COMPARE_WITH_TIMEOUT(r.controller->state().duration, qint64(0), 20000);
        QCOMPARE(r.controller->state().videoWidth, std::nullopt);
        QCOMPARE(r.controller->state().videoHeight, std::nullopt);
        r.controller->next();
        QTRY_VERIFY_WITH_TIMEOUT(r.controller->state().duration > 2500 && r.controller->state().duration < 4000, 20000);
        QCOMPARE(r.controller->state().videoWidth, std::nullopt);
    }

    // A queue entry's file opens while its row is read, and whichever comes first,
    // it plays from its A at its speed, never from its first frame; of racing taps
    // the last one wins; a row that cannot be read leaves nothing half open.
    void aTappedEntryOpensBesideItsRow_data()
    {
        QTest::addColumn<QList<int>>("taps");   // queue indexes, in order
        QTest::addColumn<int>("rowsAfterMs");   // the rows answer after this much of the event loop
        QTest::addColumn<bool>("readFails");
        QTest::addColumn<qint64>("shown");      // the entry that ends up shown
        QTest::newRow("row first") << QList<int>{1} << 0 << false << qint64(2);
        QTest::newRow("file first") << QList<int>{1} << 400 << false << qint64(2);
        QTest::newRow("racing taps") << QList<int>{1, 2, 1} << 0 << false << qint64(2);
        QTest::newRow("racing taps, rows late") << QList<int>{2, 1, 2, 1} << 400 << false << qint64(2);
        QTest::newRow("the last tap wins") << QList<int>{1, 2} << 400 << false << qint64(3);
        QTest::newRow("the row cannot be read") << QList<int>{1} << 400 << true << qint64(1);
    }
    void aTappedEntryOpensBesideItsRow()
    {
        QFETCH(QList<int>, taps);
        QFETCH(int, rowsAfterMs);
        QFETCH(bool, readFails);
        QFETCH(qint64, shown);
        Rig r(std::nullopt, std::nullopt, TestClips::practice6s());
        Video second = r.store.videos[1];
        second.id = 2;
        r.store.videos[2] = second;
        VideoState row = FakeStore::freshRow(2);
        row.abStartMs = 3000;
        row.lastSpeed = 0.5;
        r.store.states[2] = row;
        Video third = r.store.videos[1];
        third.id = 3;
        third.filePath = TestClips::videoWithAudio();
        r.store.videos[3] = third;
        r.store.memberships = {{5, 1, 0}, {5, 2, 1}, {5, 3, 2}};
        r.controller->loadSession(5, 1);
        QTRY_VERIFY_WITH_TIMEOUT(r.controller->state().isPlaying && r.controller->state().duration > 5000, 20000);
        // Still, so every report after the taps is of what they opened.
        r.controller->pause();
        QTRY_VERIFY_WITH_TIMEOUT(!r.controller->state().isPlaying, 20000);
        QTest::qWait(100);
        r.positions.clear();

        r.store.deferred = true;
        if (readFails)
            r.store.failWith = QStringLiteral("disk I/O error");
        for (const int index : taps)
            r.controller->jumpTo(index);
        QTest::qWait(rowsAfterMs);
        r.store.flush();
        r.store.deferred = false;
        r.store.failWith.clear();

        if (readFails) {
            // The entry before stays shown, with nothing of the tapped one playing under it.
            QTest::qWait(400);
            QCOMPARE(r.controller->state().video->id, qint64(1));
            QVERIFY(!r.controller->state().isPlaying);
            QCOMPARE(r.controller->state().playbackError, std::nullopt);
            // The next tap opens as ever.
            r.controller->jumpTo(2);
            QTRY_VERIFY_WITH_TIMEOUT(r.controller->state().isPlaying && r.controller->state().video->id == 3, 20000);
            QTRY_VERIFY_WITH_TIMEOUT(r.controller->state().duration > 2500 && r.controller->state().duration < 4000, 20000);
            return;
        }
        QTRY_VERIFY_WITH_TIMEOUT(r.controller->state().isPlaying && !r.positions.isEmpty(), 20000);
        QCOMPARE(r.controller->state().video->id, shown);
        QCOMPARE(r.controller->state().playbackError, std::nullopt);
        if (shown == 3) {
            QTRY_VERIFY_WITH_TIMEOUT(r.controller->state().duration > 2500 && r.controller->state().duration < 4000, 20000);
            return;
        }
        QTRY_VERIFY_WITH_TIMEOUT(r.positions.last() > 3100, 20000);
        for (const qint64 at : r.positions)
            QVERIFY2(at >= 3000 - 40, qPrintable(QStringLiteral("shown at %1 before A").arg(at)));
        QCOMPARE(r.controller->state().speed, 0.5);
        double engineSpeed = 0;
        auto *mpv = qobject_cast<MpvMediaPlayer *>(r.controller->mediaPlayer());
        QVERIFY(MpvLibrary::api()->get_property(mpv->handle(), "speed", MPV_FORMAT_DOUBLE, &engineSpeed) >= 0);
        QCOMPARE(engineSpeed, 0.5);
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
