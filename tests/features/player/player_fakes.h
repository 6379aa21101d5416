/*
 * Stands in for what surrounds the player, so that its controller can be tested without a real
 * engine, database, network or sound. Most fakes write their calls to string lists and keep
 * callbacks for the test to run, so the order of events is in the test's hands. The store also
 * holds real data, which its reads and writes share. PlayerFixture joins the fakes to one
 * controller: fill the store, call make(), then drive the engine with finishOpen() and the report
 * methods.
 */
#pragma once

// Test doubles for the player: hand-driven time, a media engine that records calls,
// an in-memory database and the cloud-sync seams.

#include "features/metronome/model/metronome_audio.h"
#include "features/player/model/player_controller.h"
#include "features/player/model/player_seams.h"
#include "features/player/model/player_store.h"
#include "features/player/model/youtube_bridge.h"

#include "core/platform/media_player.h"

#include "fake_clock.h"

#include <QMap>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <list>
#include <memory>

// The ids of a queue's videos, in order.
inline QList<qint64> ids(const QList<Video> &queue)
{
    QList<qint64> out;
    for (const Video &v : queue)
        out << v.id;
    return out;
}

// The player's log lines, for tests that check what it logs: installed with
// qInstallMessageHandler(captureLog) into previousHandler, each line still goes on.
inline QStringList logLines;
// Must hold a handler before the first message arrives, as captureLog() calls it without a check.
// As an inline variable it is one object for the whole program.
inline QtMessageHandler previousHandler = nullptr;
inline void captureLog(QtMsgType type, const QMessageLogContext &ctx, const QString &msg)
{
    // Only lines with the player's tag are collected, so messages from Qt or other parts cannot
    // upset an exact comparison.
    if (msg.startsWith(QLatin1String("[Player]")))
        logLines << msg;
    previousHandler(type, ctx, msg);
}


// An engine that never changes state by itself: play() only logs, and the controller hears of
// playback when the test calls reportPlaying().
class FakeMediaPlayer : public MediaPlayer
{
public:
    QStringList calls;
    // Holds the newest open's callback only; a second open() replaces one that was not finished,
    // which then never gets an answer.
    OpenDone lastOpen;

    void open(const QString &source, std::optional<qint64> startMs, OpenDone done) override
    {
        calls << QStringLiteral("open %1 start=%2").arg(source, startMs ? QString::number(*startMs) : QStringLiteral("none"));
        lastOpen = std::move(done);
    }
    void play() override { calls << QStringLiteral("play"); }
    void pause() override { calls << QStringLiteral("pause"); }
    void seek(qint64 ms) override { calls << QStringLiteral("seek %1").arg(ms); }
    void setRate(double r) override { calls << QStringLiteral("rate %1").arg(r); }
    void setVolume(double v) override { calls << QStringLiteral("volume %1").arg(v); }
    void setProperty(const QString &n, const QString &v) override { calls << QStringLiteral("prop %1=%2").arg(n, v); }
    void stop() override { calls << QStringLiteral("stop"); }

    // The anchor and the space keep to entries that are open calls, not ones that merely contain
    // the word.
    QStringList opens() const { return calls.filter(QRegularExpression(QStringLiteral("^open "))); }
    void finishOpen(const QString &error = {})
    {
        // The slot is emptied before the callback runs, so a callback that opens the next source
        // leaves its own in place. A second finishOpen() does nothing. An empty error means
        // success.
        if (auto done = std::exchange(lastOpen, nullptr))
            done(error);
    }
    void reportPlaying(bool p) { Q_EMIT playingChanged(p); }
    void reportPosition(qint64 ms) { Q_EMIT positionChanged(ms); }
    void reportDuration(qint64 ms) { Q_EMIT durationChanged(ms); }
    void reportCompleted() { Q_EMIT completedChanged(true); }
};

// The database in memory. Completes at once unless `deferred`, then on flush().
class FakeStore : public PlayerStore
{
public:
    // One entry of a playlist. The same video may appear more than once in a playlist, with
    // different orders.
    struct Membership
    {
        qint64 playlistId;
        qint64 videoId;
        int sortOrder;
    };
    QMap<QString, QString> settings;
    QMap<qint64, Video> videos;
    QList<Membership> memberships;
    QMap<qint64, VideoState> states;
    QStringList writes; // in order: "setting k=v", "state <id> ...", "metronome <id> ...", "favorite <id> 1", "duration <id> ms"
    QString failWith;   // every call fails with this text when set
    QString failSettingWritesWith; // only setting writes fail, with this text
    QString failRowWritesWith;     // only the video's row writes (state, metronome) fail, with this text
    // Only the answer waits. Values are read and writes applied at the time of the call, so an
    // answer delivered by flush() can be older than what the store holds by then.
    bool deferred = false;

    // A row as the database makes it: its column defaults.
    static VideoState freshRow(qint64 videoId)
    {
        // Only speed and tempo are set here; the other fields keep what VideoState starts with.
        VideoState s;
        s.videoId = videoId;
        s.lastSpeed = 1.0;
        s.metronomeBpm = 120;
        return s;
    }
    // Makes the row on first use, as an upsert would. The reference leads into the map, so changes
    // made through it are stored with no further call.
    VideoState &row(qint64 videoId)
    {
        if (!states.contains(videoId))
            states.insert(videoId, freshRow(videoId));
        return states[videoId];
    }

    void flush()
    {
        // Checks the list again after each answer, so questions asked by an answer are served in
        // the same flush, after those already waiting.
        while (!m_pending.isEmpty())
            m_pending.takeFirst()();
    }

    void getSetting(const QString &key, PlayerStoreDone<std::optional<QString>> done) override
    {
        // A missing key gives no value, which callers can tell from a key stored with empty text.
        std::optional<QString> v = settings.contains(key) ? std::optional<QString>(settings.value(key)) : std::nullopt;
        complete(done, v);
    }
    void setSetting(const QString &key, const QString &value, PlayerStoreWritten done) override
    {
        // Tested before `failWith`, so this text wins when both are set. Nothing is stored or
        // logged on this path.
        if (!failSettingWritesWith.isEmpty()) {
            const DbResult<std::monostate> r = failure(DbError{-1, failSettingWritesWith});
            if (deferred)
                m_pending << [done, r] { done(r); };
            else if (done)
                done(r);
            return;
        }
        // A failing store keeps its old value and logs no write; complete() then turns the answer
        // into the error.
        if (failWith.isEmpty()) {
            settings[key] = value;
            writes << QStringLiteral("setting %1=%2").arg(key, value);
        }
        complete(done, std::monostate{});
    }
    void video(qint64 id, PlayerStoreDone<std::optional<Video>> done) override
    {
        complete(done, videos.contains(id) ? std::optional<Video>(videos.value(id)) : std::nullopt);
    }
    void playlistVideos(qint64 playlistId, PlayerStoreDone<QList<Video>> done) override
    {
        QList<Membership> rows;
        // Entries whose video does not exist are left out, as in a join of the two tables.
        for (const Membership &m : memberships)
            if (m.playlistId == playlistId && videos.contains(m.videoId))
                rows << m;
        // Orders by place and, for equal places, by video id, so the result does not depend on how
        // the test listed the rows. Repeats stay: orders 0, 1, 2 for videos 3, 1, 3 give 3, 1, 3.
        std::stable_sort(rows.begin(), rows.end(), [](const Membership &x, const Membership &y) {
            return x.sortOrder != y.sortOrder ? x.sortOrder < y.sortOrder : x.videoId < y.videoId;
        });
        QList<Video> out;
        for (const Membership &m : rows)
            out << videos.value(m.videoId);
        complete(done, out);
    }
    void videoState(qint64 videoId, PlayerStoreDone<std::optional<VideoState>> done) override
    {
        // Reading does not create the row: a video without stored state gives no value until
        // something is written for it.
        complete(done, states.contains(videoId) ? std::optional<VideoState>(states.value(videoId)) : std::nullopt);
    }
    void upsertVideoState(const VideoStateWrite &row, PlayerStoreWritten done) override
    {
        // Fails at once even when `deferred` is set, and before the row is touched or a write
        // logged.
        if (!failRowWritesWith.isEmpty()) {
            if (done)
                done(failure(DbError{-1, failRowWritesWith}));
            return;
        }
        if (failWith.isEmpty()) {
            // The parameter has the same name as the method, so the method needs `this->`.
            VideoState &s = this->row(row.videoId);
            s.lastSpeed = row.lastSpeed;
            // When the write is not shared only the speed is stored, and mirror, rotation and
            // range keep their old values.
            if (row.shared) {
                s.mirrored = row.mirrored;
                s.rotation = row.rotation;
                s.abStartMs = row.abStartMs;
                s.abEndMs = row.abEndMs;
            }
            // Logs the write as it was asked for, including the fields that an unshared write does
            // not store. Check `states` for what was kept. An unset mark shows as "-".
            writes << QStringLiteral("state %1 m=%2 r=%3 s=%4 a=%5 b=%6")
                          .arg(row.videoId)
                          .arg(row.mirrored)
                          .arg(row.rotation)
                          .arg(row.lastSpeed)
                          .arg(row.abStartMs ? QString::number(*row.abStartMs) : QStringLiteral("-"),
                               row.abEndMs ? QString::number(*row.abEndMs) : QStringLiteral("-"));
        }
        complete(done, std::monostate{});
    }
    void upsertMetronome(const MetronomeWrite &row, PlayerStoreWritten done) override
    {
        if (!failRowWritesWith.isEmpty()) {
            if (done)
                done(failure(DbError{-1, failRowWritesWith}));
            return;
        }
        if (failWith.isEmpty()) {
            VideoState &s = this->row(row.videoId);
            // Changes the three metronome fields only, so speed and range in the same row survive.
            s.metronomeEnabled = row.enabled;
            s.metronomeBpm = row.bpm;
            s.metronomeOffsetMs = row.offsetMs;
            writes << QStringLiteral("metronome %1 on=%2 bpm=%3 off=%4").arg(row.videoId).arg(row.enabled).arg(row.bpm).arg(row.offsetMs);
        }
        complete(done, std::monostate{});
    }
    void setFavorite(qint64 videoId, bool favorite, const QDateTime &, PlayerStoreWritten done) override
    {
        if (failWith.isEmpty()) {
            // The subscript makes an entry for an unknown id, so such a video exists in the store
            // afterwards. The time passed in is not recorded.
            videos[videoId].isFavorite = favorite;
            writes << QStringLiteral("favorite %1 %2").arg(videoId).arg(favorite);
        }
        complete(done, std::monostate{});
    }
    void setDurationMs(qint64 videoId, qint64 ms, PlayerStoreWritten done) override
    {
        if (failWith.isEmpty()) {
            videos[videoId].durationMs = ms;
            writes << QStringLiteral("duration %1 %2").arg(videoId).arg(ms);
        }
        complete(done, std::monostate{});
    }

private:
    template<typename T>
    void complete(const PlayerStoreDone<T> &done, T value)
    {
        // A write may come without a callback; it has already been applied by then.
        if (!done)
            return;
        // The outcome is fixed here, at the time of the call. Changing `failWith` before flush()
        // does not alter the answers already waiting.
        const DbResult<T> r = failWith.isEmpty() ? DbResult<T>(std::move(value)) : DbResult<T>(failure(DbError{-1, failWith}));
        if (deferred)
            m_pending << [done, r] { done(r); };
        else
            done(r);
    }
    // Answers not yet given, in the order of the calls.
    QList<std::function<void()>> m_pending;
};

struct FakePush : PlayerPushService
{
    QStringList calls;
    void pushVideoState(qint64 id, const VideoStateFields &f) override
    {
        // Only the fields that are set are listed, so a test sees exactly what was pushed: mirror
        // alone gives "state 1 mirrored=1".
        QStringList parts;
        if (f.mirrored)
            parts << QStringLiteral("mirrored=%1").arg(*f.mirrored);
        if (f.rotation)
            parts << QStringLiteral("rotation=%1").arg(*f.rotation);
        if (f.metronomeEnabled)
            parts << QStringLiteral("enabled=%1").arg(*f.metronomeEnabled);
        if (f.metronomeBpm)
            parts << QStringLiteral("bpm=%1").arg(*f.metronomeBpm);
        if (f.metronomeOffsetMs)
            parts << QStringLiteral("offset=%1").arg(*f.metronomeOffsetMs);
        calls << QStringLiteral("state %1 %2").arg(id).arg(parts.join(QLatin1Char(' ')));
    }
    void pushAbRange(qint64 id, std::optional<qint64> a, std::optional<qint64> b) override
    {
        // A missing mark is written as "null", so clearing a range can be told from setting it to
        // 0.
        calls << QStringLiteral("ab %1 %2 %3")
                     .arg(id)
                     .arg(a ? QString::number(*a) : QStringLiteral("null"), b ? QString::number(*b) : QStringLiteral("null"));
    }
    void pushVideoFavorite(const Video &v, bool fav) override
    {
        calls << QStringLiteral("favorite %1 %2").arg(v.id).arg(fav);
    }
    void pushNoteUpsert(const VideoNote &n) override
    {
        calls << QStringLiteral("note %1 %2 %3").arg(n.id).arg(n.positionMs).arg(n.body);
    }
    void pushNoteDelete(const QString &cloudNoteId) override { calls << QStringLiteral("note delete ") + cloudNoteId; }
    void pushPracticeDay(const QDateTime &date, bool reached, qint64 profileId, qint64 total) override
    {
        calls << QStringLiteral("day %1 %2 profile=%3 total=%4")
                     .arg(date.toString(Qt::ISODate))
                     .arg(reached)
                     .arg(profileId)
                     .arg(total);
    }
};

struct FakePlayerSyncEngine : PlayerSyncEngine
{
    QStringList calls;
    std::optional<double> speed;
    // The newest fetch's callback. The test calls it to end the fetch with success or failure, and
    // until then the fetch is under way.
    std::function<void(bool)> pendingFetch;
    void setPlaybackActive(bool active) override { calls << QStringLiteral("active %1").arg(active); }
    void fetchNow(qint64 id, bool light, std::function<void(bool)> done) override
    {
        calls << QStringLiteral("fetch %1 light=%2").arg(id).arg(light);
        pendingFetch = std::move(done);
    }
    std::optional<double> linkSpeed() const override { return speed; }
};

struct FakeStreaming : PlayerStreaming
{
    QStringList calls;
    // As with the fetch, the answer comes when the test calls this; an empty optional stands for
    // no address.
    std::function<void(std::optional<QString>)> pendingUrl;
    void urlFor(const Video &v, bool light, std::function<void(std::optional<QString>)> done) override
    {
        calls << QStringLiteral("url %1 light=%2").arg(v.id).arg(light);
        pendingUrl = std::move(done);
    }
    void settle(const Video &v) override { calls << QStringLiteral("settle %1").arg(v.id); }
};

struct FakeCache : PlayerCacheServer
{
    QStringList calls;
    void prefetch(const QString &id) override { calls << QStringLiteral("prefetch ") + id; }
    void stopPrefetch(const QString &id) override { calls << QStringLiteral("stop ") + id; }
};

struct FakeBridge : YoutubeBridge
{
    QStringList calls;
    bool completeAtOnce = true;
    void play(Done d) override { record(QStringLiteral("play"), d); }
    void pause(Done d) override { record(QStringLiteral("pause"), d); }
    void seek(double s, Done d) override { record(QStringLiteral("seek %1").arg(s), d); }
    void setVolume(double v, Done d) override { record(QStringLiteral("volume %1").arg(v), d); }
    void setRate(double r, Done d) override { record(QStringLiteral("rate %1").arg(r), d); }

private:
    void record(const QString &c, const Done &d)
    {
        calls << c;
        // With `completeAtOnce` off the completion is dropped, not kept, so a caller that waits
        // for it makes no further call.
        if (d && completeAtOnce)
            d();
    }
};

// The click engine library as a call log.
struct ClickLog
{
    // Static because the functions in the table below capture nothing and so have no fixture to
    // write to. The list is common to the whole program, which is why PlayerFixture::make() clears
    // it.
    static QStringList &calls()
    {
        static QStringList c;
        return c;
    }
    static const TonmillBindings *bindings()
    {
        // The table is filled once, on the first call, and the same address is returned from then
        // on.
        static TonmillBindings b = [] {
            TonmillBindings t;
            t.init = [] { return std::int32_t(0); };
            t.shutdown = [] { return std::int32_t(0); };
            t.startMetronome = [](std::uint32_t bpm, std::uint8_t s, float v) {
                calls() << QStringLiteral("start %1 %2 %3").arg(bpm).arg(s).arg(double(v));
                return std::int32_t(0);
            };
            t.stopMetronome = [] { calls() << QStringLiteral("stop"); return std::int32_t(0); };
            t.setMetronomeBpm = [](std::uint32_t bpm) { calls() << QStringLiteral("bpm %1").arg(bpm); return std::int32_t(0); };
            t.setMetronomeSound = [](std::uint8_t s) { calls() << QStringLiteral("sound %1").arg(s); return std::int32_t(0); };
            // Volume changes are not logged, so tests that compare the list exactly are not
            // disturbed by them.
            t.setMetronomeVolume = [](float) { return std::int32_t(0); };
            t.playOneshot = [](std::uint8_t s, float) { calls() << QStringLiteral("click %1").arg(s); return std::int32_t(0); };
            t.lastError = []() -> const char * { return nullptr; };
            return t;
        }();
        return &b;
    }
};

// The minimal controller parts for one local video 1 with a stored range, for rigs
// over a real engine.
inline PlayerControllerDeps oneLocalVideo(FakeStore &store, Clock &timers, std::unique_ptr<MediaPlayer> media,
                                          const QString &path, std::optional<qint64> a, std::optional<qint64> b)
{
    // The store and the clock are passed on as plain pointers and must outlive the controller
    // built from the result. Only the engine changes hands.
    Video v;
    v.id = 1;
    v.kind = QStringLiteral("local");
    v.filePath = path;
    store.videos[1] = v;
    // Starts from the column defaults, so the speed is 1.0 and not an unset value; a missing mark
    // stays missing.
    VideoState s = FakeStore::freshRow(1);
    s.abStartMs = a;
    s.abEndMs = b;
    store.states[1] = s;
    PlayerControllerDeps deps;
    deps.store = &store;
    deps.timers = &timers;
    deps.mediaPlayer = std::move(media);
    return deps;
}

// A controller over the fakes, with every seam present.
struct PlayerFixture
{
    // The fakes come before the controller, so they are destroyed after it and its pointers hold
    // until its end.
    FakeClock timers;
    FakeStore store;
    FakePush push;
    FakePlayerSyncEngine sync;
    FakeStreaming streaming;
    FakeCache cache;
    MetronomeAudio audio{&ClickLog::bindings};
    // Not owned: the controller owns the engine. It is null until make() and valid only as long as
    // that controller lives.
    FakeMediaPlayer *media = nullptr;
    // This and the next three values are read by the links at each question, so a test can change
    // them after make() and the controller sees the new value.
    std::optional<qint64> profile = 1;
    DownloadQuality quality = DownloadQuality::normal;
    std::optional<NetworkCost> cost = NetworkCost::unmetered;
    bool withSync = true;
    PlayerLinks links;
    std::unique_ptr<PlayerController> controller;
    QList<PlayerState> states;

    // Builds the controller over the fakes and hands it links that capture this fixture, so the
    // fixture must stay where it is. Set up the engine's answers afterwards, since `media` does
    // not exist before.
    PlayerController &make()
    {
        ClickLog::calls().clear();
        auto m = std::make_unique<FakeMediaPlayer>();
        // Taken before the move, which leaves `m` empty.
        media = m.get();
        PlayerControllerDeps deps;
        deps.store = &store;
        deps.timers = &timers;
        deps.mediaPlayer = std::move(m);
        deps.metronomeAudio = [this] { return &audio; };
        deps.metronomeSound = [] { return MetronomeSound::woodBlock; };
        links.activeProfile = [this] { return profile; };
        links.push = [this] { return &push; };
        links.syncEngine = [this]() -> PlayerSyncEngine * { return withSync ? &sync : nullptr; };
        links.streaming = [this] { return &streaming; };
        links.cacheServer = [this] { return &cache; };
        links.downloadQuality = [this] { return quality; };
        links.networkCost = [this] { return cost; };
        deps.links = &links;
        controller = std::make_unique<PlayerController>(std::move(deps));
        // Keeps each state in order, so a test can also check the steps between, not just the last
        // one.
        QObject::connect(controller.get(), &PlayerController::changed, [this](const PlayerState &s) { states << s; });
        return *controller;
    }
    const PlayerState &state() const { return controller->state(); }

    Video addLocal(qint64 id, const QString &path)
    {
        // Replaces a video stored under the same id. The returned one is a copy, so changes to it
        // do not reach the store.
        Video v;
        v.id = id;
        v.title = QStringLiteral("v%1").arg(id);
        v.kind = QStringLiteral("local");
        v.filePath = path;
        store.videos[id] = v;
        return v;
    }
    // The stored state of a video with A and B in ms (negative: not set).
    VideoState &storeRange(qint64 id, qint64 a, qint64 b)
    {
        VideoState &s = store.row(id);
        // Zero is a real mark at the very start; only a negative number leaves it out. For
        // example, (1, 0, -1) stores A at 0 and no B.
        s.abStartMs = a < 0 ? std::nullopt : std::optional<qint64>(a);
        s.abEndMs = b < 0 ? std::nullopt : std::optional<qint64>(b);
        return s;
    }
    Video addYoutube(qint64 id, const QString &ytId)
    {
        Video v;
        v.id = id;
        v.title = QStringLiteral("yt%1").arg(id);
        v.kind = QStringLiteral("youtube_embed");
        // An empty id leaves the field unset, to model an entry that has no id at all.
        if (!ytId.isEmpty())
            v.youtubeId = ytId;
        store.videos[id] = v;
        return v;
    }
};
