/*
 * Puts a recorder into a world where it can record straight away: video 1 stored and open in a
 * player with a 60-second length, and a clip list for that same video. The recorder reaches the
 * player and the clip list through two callbacks, so a saved take travels from the recorder into
 * the list and the database. Countdowns and take lengths follow the fake clock, while database
 * answers and encoder processes need the real event loop, which settle() runs.
 */
#pragma once

// A recorder over the fake camera and a real database, following a player whose
// engine reports play and pause at once.

#include "../player/player_fakes.h"

#include "db_test_support.h"
#include "fake_camera.h"

#include "features/camera/model/recording_chunks.h"

#include <QProcess>

// Reports play and pause as soon as they are asked, as a real engine does later.
class PromptMediaPlayer : public FakeMediaPlayer
{
public:
    void play() override
    {
        FakeMediaPlayer::play();
        reportPlaying(true);
    }
    void pause() override
    {
        FakeMediaPlayer::pause();
        reportPlaying(false);
    }
    void seek(qint64 ms) override
    {
        FakeMediaPlayer::seek(ms);
        reportPosition(ms);
    }
};

struct CameraRig
{
    // Members die in reverse order, so the clip list and the player go before the database, clock
    // and store they point into.
    DbFixture dbf;
    FakeRecorderRig rig;
    FakeStore store;
    // Borrowed: the player owns the engine, so this is valid only while the player lives.
    PromptMediaPlayer *media = nullptr;
    std::unique_ptr<PlayerController> player;
    std::unique_ptr<RecordingChunksNotifier> chunks;

    explicit CameraRig(QList<CameraDescription> cameras = {{"Integrated Webcam", CameraLensDirection::front}})
    {
        rig.camera.cameras = std::move(cameras);
        QVERIFY2(dbf.open(), "database");
        QVERIFY(await(dbf.db->customStatement(QStringLiteral("INSERT INTO videos (id, title, kind) VALUES (1, 'v', 'local')"))).ok());
        Video v;
        v.id = 1;
        v.kind = QStringLiteral("local");
        v.filePath = QStringLiteral("/videos/one.mp4");
        store.videos[1] = v;
        auto m = std::make_unique<PromptMediaPlayer>();
        media = m.get();
        PlayerControllerDeps deps;
        deps.store = &store;
        deps.timers = &rig.clock;
        deps.mediaPlayer = std::move(m);
        player = std::make_unique<PlayerController>(std::move(deps));
        // The fake engine finishes opening only when told to, so the open and the length are
        // reported by hand.
        player->loadSession(std::nullopt, 1);
        media->finishOpen();
        media->reportDuration(60000);
        chunks = std::make_unique<RecordingChunksNotifier>(*dbf.db, 1);
        // Both callbacks capture this, so the rig must stay at its address.
        rig.make(*dbf.db, [this] { return player.get(); },
                 [this](qint64, qint64 start, qint64 duration, const QString &path, const QString &kind) {
                     return chunks->addChunk(start, duration, path, kind);
                 });
    }
    CameraRecorderNotifier &recorder() { return *rig.recorder; }
    void setting(const QString &key, const QString &value) { QVERIFY(await(dbf.db->setSetting(key, value)).ok()); }
    // Lets the queued database answers and process ends arrive.
    template<typename T>
    void settle(QFuture<T> f)
    {
        // Waits for the end only: a future that ended with an exception passes too.
        QVERIFY(QTest::qWaitFor([&] { return f.isFinished(); }, 20000));
    }
};

// ffprobe's answer for one stream entry ("duration", "codec_name", ...).
inline QString probe(const QString &path, const QString &stream, const QString &entry)
{
    QProcess p;
    // The output options drop keys and wrappers, leaving the bare value. A stream the file lacks
    // gives an empty string.
    p.start(QStringLiteral("ffprobe"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"),
                                        stream, QStringLiteral("-show_entries"), QStringLiteral("stream=") + entry,
                                        QStringLiteral("-of"), QStringLiteral("default=nw=1:nk=1"), path});
    p.waitForFinished(20000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}
