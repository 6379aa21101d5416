#pragma once

#include "core/platform/media_player.h"

#include <QHash>
#include <QPointer>
#include <QStringList>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

struct MpvApi;
struct mpv_handle;
struct mpv_event;

// MediaPlayer over libmpv (loaded by MpvLibrary). Owns one mpv handle. mpv calls
// the wake-up callback on its own thread; the callback only queues a drain of the
// event queue onto this object's (the UI) thread, so every report is emitted there.
class MpvMediaPlayer : public MediaPlayer
{
    Q_OBJECT

public:
    // Options set before initialisation ("vo=null" and the like) after the defaults.
    // The pool priority of a player's work off the UI thread (its handle, its
    // render context, its end): ahead of a page's thumbnails.
    static constexpr int kPoolPriority = 100;

    explicit MpvMediaPlayer(const QStringList &options = {}, QObject *parent = nullptr);
    ~MpvMediaPlayer() override;

    // False once libmpv could not be loaded or initialised; error() says why.
    // A worker makes the handle: until it is there, requests wait, in order.
    bool isValid() const { return m_handle != nullptr || m_start != nullptr; }
    QString error() const { return m_error; }
    // For the render view; null while starting and when invalid.
    mpv_handle *handle() const { return m_handle; }
    // Runs `run` with the handle (null if libmpv did not start) once it is there,
    // at once if it is; never after `context` is gone.
    void whenStarted(QObject *context, std::function<void(mpv_handle *)> run);
    // Holding it keeps the handle's core alive past the player (a render context
    // freed on its own thread must go before the core); null while starting.
    std::shared_ptr<void> keepAlive() const { return m_life; }

    // libmpv never turns the picture (its software renderer aborts on a turned
    // stream): the quarter turns clockwise the views add to show the stream
    // upright. Width and height are reported upright.
    int streamTurns() const { return m_streamTurns; }

    // libmpv must have the render context before a file opens, or the file plays
    // without a picture. A view that makes its context later (an OpenGL one makes
    // it when first shown) holds every request until then, in order.
    void holdForRenderer();
    void rendererReady();

    void open(const QString &source, std::optional<qint64> startMs, OpenDone done) override;
    // libmpv opens the file and stops before its decoders (its "on_preloaded"
    // hook) until startHeld() tells where it starts and at what rate.
    void openHeld(const QString &source, OpenDone done) override;
    void startHeld(std::optional<qint64> startMs, double rate) override;
    void play() override;
    void pause() override;
    void seek(qint64 positionMs) override;
    void setRate(double rate) override;
    void setVolume(double volume) override;
    void setProperty(const QString &name, const QString &value) override;
    void stop() override;

Q_SIGNALS:
    void streamTurnsChanged(int quarterTurns);

private:
    struct PendingOpen
    {
        quint64 commandId = 0;
        qint64 entryId = -1; // set when mpv starts the file
        OpenDone done;
    };

    // The open of openHeld(), until it starts.
    struct HeldOpen
    {
        quint64 commandId = 0;
        qint64 entryId = -1;          // from loadfile's reply
        std::optional<quint64> hook;  // libmpv waits on it
        qint64 hookEntry = -1;        // the entry libmpv holds there
        bool started = false;         // startHeld() came
        std::optional<qint64> startMs;
        double rate = 1.0;
    };

    struct Start;
    struct StartWaiter
    {
        QPointer<QObject> context;
        std::function<void(mpv_handle *)> run;
    };

    quint64 startOpen(const QString &source, std::optional<qint64> startMs, OpenDone done);
    void dropHeld();
    void resumeHeld();
    void adoptHandle();
    void releaseHeld();
    void failPending();
    static void onWakeup(void *self);
    void drain();
    void handle(const mpv_event &event);
    void send(std::function<void()> request);
    void command(const QList<QByteArray> &args, quint64 replyId = 0);
    void setFlag(const char *name, bool value);
    void setDouble(const char *name, double value);
    void finishEntry(qint64 entryId, const QString &error);
    void settle(PendingOpen &open);
    void updatePlaying();
    void reportSize(quint64 which);
    void reportPosition(qint64 positionMs);

    const MpvApi *m_api = nullptr;
    mpv_handle *m_handle = nullptr;
    std::shared_ptr<mpv_handle> m_life; // the last holder ends the core, off the UI thread
    std::shared_ptr<Start> m_start; // while the worker makes the handle
    std::vector<StartWaiter> m_startWaiters;
    QString m_error;
    std::atomic_bool m_drainQueued{false};
    quint64 m_nextCommandId = 1;
    std::deque<PendingOpen> m_pending;  // asked, not yet loaded or failed
    qint64 m_currentEntry = -1;         // the entry mpv started last
    bool m_currentLoaded = false;
    QHash<qint64, QString> m_endedEarly; // entries that failed before their reply came
    std::optional<HeldOpen> m_heldOpen;
    bool m_hooked = false; // the hook that holds a file before its decoders is added
    bool m_heldForRenderer = false;
    std::vector<std::function<void()>> m_held; // requests made while held, in order
    bool m_loaded = false;
    bool m_paused = true;
    bool m_eof = false;
    bool m_playing = false;
    int m_streamTurns = 0;
    int m_storedWidth = 0, m_storedHeight = 0; // as libmpv reports them, unturned
    std::optional<qint64> m_seekTarget; // the last seek's, until playback reaches it
    bool m_seekLanded = false;          // libmpv has restarted playback since
    bool m_seekAcked = false;           // libmpv has answered the last seek
    quint64 m_seekReply = 0;            // the last seek's reply id
    qint64 m_durationMs = 0;
};
