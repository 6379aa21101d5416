#include "mpv_media_player.h"

#include "core/log.h"
#include "core/media/mpv_library.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QThread>
#include <QThreadPool>
#include <QUrl>
#include <QtMath>

#include <algorithm>
#include <mutex>
#include <utility>

namespace {
constexpr char kMpvMediaPlayerLogTag[] = "MpvMediaPlayer";

enum Observed : quint64 { Pause = 1, EofReached, TimePos, Duration, Width, Height, Rotation };

// Reply ids of open and seek commands carry these bits, so they never meet property ids.
constexpr quint64 kOpenReply = quint64(1) << 62;
constexpr quint64 kSeekReply = quint64(1) << 61;

QByteArray seconds(qint64 ms)
{
    return QByteArray::number(double(ms) / 1000.0, 'f', 3);
}

// MPEG program and transport streams have no index: libavformat seeks them by
// byte position and lands after the target (0.2-0.4 s on a camcorder's MPEG-2),
// so an exact seek showed a later frame. Starting the seek half a second early
// lets it decode forward to the target.
bool seeksPastTarget(const QString &source)
{
    const QString path = source.startsWith(QLatin1String("http")) ? QUrl(source).path() : source;
    const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    static const QStringList kinds{QStringLiteral("mpg"),  QStringLiteral("mpeg"), QStringLiteral("ts"),
                                   QStringLiteral("m2ts"), QStringLiteral("mts"),  QStringLiteral("vob")};
    return dot >= 0 && kinds.contains(name.mid(dot + 1).toLower());
}

} // namespace

namespace {

mpv_handle *startHandle(const MpvApi &api, const QStringList &options, QString *error)
{
    mpv_handle *h = api.create();
    if (!h) {
        *error = QStringLiteral("mpv_create failed");
        return nullptr;
    }
    for (const QString &option : options) {
        const qsizetype eq = option.indexOf(QLatin1Char('='));
        const QByteArray name = option.left(eq).toUtf8();
        const QByteArray value = eq < 0 ? QByteArray("yes") : option.mid(eq + 1).toUtf8();
        if (api.set_option_string(h, name.constData(), value.constData()) < 0)
            palvoLog(kMpvMediaPlayerLogTag, QStringLiteral("option refused: ") + option);
    }
    if (const int rc = api.initialize(h); rc < 0) {
        *error = QString::fromUtf8(api.error_string(rc));
        api.terminate_destroy(h);
        return nullptr;
    }
    return h;
}

// Ending libmpv's core takes 10-130 ms (its threads end, its outputs close): never
// on the UI thread, so leaving a page does not freeze it.
void endCore(const MpvApi *api, mpv_handle *h)
{
    const QCoreApplication *app = QCoreApplication::instance();
    if (app && QThread::currentThread() == app->thread())
        QThreadPool::globalInstance()->start([api, h] { api->terminate_destroy(h); }, MpvMediaPlayer::kPoolPriority);
    else
        api->terminate_destroy(h);
}

} // namespace

// The handle the worker made, until the player takes it. Whichever of the two
// ends last disposes of it.
struct MpvMediaPlayer::Start
{
    std::mutex mutex;
    bool done = false;
    bool abandoned = false;
    mpv_handle *handle = nullptr;
    QString error;
};

MpvMediaPlayer::MpvMediaPlayer(const QStringList &options, QObject *parent) : MediaPlayer(parent)
{
    m_api = MpvLibrary::api();
    if (!m_api) {
        m_error = MpvLibrary::error();
        palvoLog(kMpvMediaPlayerLogTag, QStringLiteral("libmpv unavailable: ") + m_error);
        return;
    }
    // Making and initialising a handle takes 8-30 ms (libmpv starts its threads and
    // sets up its outputs): a worker does it while the page is built, and requests
    // wait for it, in order. On a computer where no sound device opens, a sound
    // file would end at once: it plays silently instead, its clock running.
    const QStringList all = QStringList{QStringLiteral("keep-open=yes"), QStringLiteral("idle=yes"),
                                        QStringLiteral("pause=yes"),     QStringLiteral("config=no"),
                                        QStringLiteral("terminal=no"),   QStringLiteral("input-default-bindings=no"),
                                        QStringLiteral("osc=no"),        QStringLiteral("hr-seek=yes"),
                                        QStringLiteral("video-rotate=no"), QStringLiteral("audio-fallback-to-null=yes")}
                            + options;
    m_start = std::make_shared<Start>();
    QThreadPool::globalInstance()->start(
        [start = m_start, api = m_api, all, self = QPointer<MpvMediaPlayer>(this)] {
            QString error;
            mpv_handle *h = startHandle(*api, all, &error);
            {
                const std::lock_guard lock(start->mutex);
                if (start->abandoned) {
                    if (h)
                        api->terminate_destroy(h);
                    return;
                }
                start->done = true;
                start->handle = h;
                start->error = error;
            }
            QMetaObject::invokeMethod(QCoreApplication::instance(), [self] {
                if (self)
                    self->adoptHandle();
            }, Qt::QueuedConnection);
        },
        kPoolPriority);
}

MpvMediaPlayer::~MpvMediaPlayer()
{
    if (m_start) {
        const std::lock_guard lock(m_start->mutex);
        if (!m_start->done) {
            m_start->abandoned = true; // the worker disposes of its handle
            return;
        }
        if (mpv_handle *h = std::exchange(m_start->handle, nullptr)) // made, never taken
            endCore(m_api, h);
        return;
    }
    if (!m_handle)
        return;
    dropHeld();
    // After this no wake-up reaches us; drains already queued die with the object.
    m_api->set_wakeup_callback(m_handle, nullptr, nullptr);
    m_handle = nullptr;
    // A render view that frees its context on its own thread may hold the core a
    // little longer; the OpenGL view has freed its context before.
    m_life.reset();
}

void MpvMediaPlayer::adoptHandle()
{
    if (!m_start)
        return;
    mpv_handle *h = nullptr;
    {
        const std::lock_guard lock(m_start->mutex);
        h = std::exchange(m_start->handle, nullptr);
        m_error = m_start->error;
    }
    m_start.reset();
    if (h) {
        m_handle = h;
        m_life = std::shared_ptr<mpv_handle>(h, [api = m_api](mpv_handle *core) { endCore(api, core); });
        m_api->observe_property(h, Pause, "pause", MPV_FORMAT_FLAG);
        m_api->observe_property(h, EofReached, "eof-reached", MPV_FORMAT_FLAG);
        m_api->observe_property(h, TimePos, "time-pos", MPV_FORMAT_DOUBLE);
        m_api->observe_property(h, Duration, "duration", MPV_FORMAT_DOUBLE);
        m_api->observe_property(h, Width, "dwidth", MPV_FORMAT_INT64);
        m_api->observe_property(h, Height, "dheight", MPV_FORMAT_INT64);
        // Clockwise degrees of the stream's display matrix; unavailable without one.
        m_api->observe_property(h, Rotation, "current-tracks/video/demux-rotation", MPV_FORMAT_INT64);
        m_api->set_wakeup_callback(h, &MpvMediaPlayer::onWakeup, this);
    } else {
        palvoLog(kMpvMediaPlayerLogTag, QStringLiteral("libmpv did not start: ") + m_error);
        failPending();
    }
    for (StartWaiter &waiter : std::exchange(m_startWaiters, {}))
        if (waiter.context)
            waiter.run(m_handle);
    if (!m_heldForRenderer || !m_handle)
        releaseHeld();
}

// Opens asked while libmpv was starting, once it could not start.
void MpvMediaPlayer::failPending()
{
    const QString why = m_error.isEmpty() ? QStringLiteral("no media engine") : m_error;
    for (PendingOpen &open : std::exchange(m_pending, {}))
        if (open.done)
            open.done(why);
}

void MpvMediaPlayer::whenStarted(QObject *context, std::function<void(mpv_handle *)> run)
{
    if (!m_start)
        return run(m_handle);
    m_startWaiters.push_back({QPointer<QObject>(context), std::move(run)});
}

void MpvMediaPlayer::onWakeup(void *self)
{
    auto *player = static_cast<MpvMediaPlayer *>(self);
    if (!player->m_drainQueued.exchange(true))
        QMetaObject::invokeMethod(player, &MpvMediaPlayer::drain, Qt::QueuedConnection);
}

void MpvMediaPlayer::drain()
{
    m_drainQueued = false;
    while (m_handle) {
        mpv_event *event = m_api->wait_event(m_handle, 0);
        if (!event || event->event_id == MPV_EVENT_NONE)
            break;
        handle(*event);
    }
}

void MpvMediaPlayer::handle(const mpv_event &event)
{
    switch (event.event_id) {
    case MPV_EVENT_COMMAND_REPLY: {
        if (event.reply_userdata & kSeekReply) {
            if (event.reply_userdata != m_seekReply)
                break; // a seek since replaced
            if (event.error < 0)
                m_seekTarget.reset(); // no landing will follow
            else
                m_seekAcked = true;
            break;
        }
        if (!(event.reply_userdata & kOpenReply))
            break;
        auto it = std::find_if(m_pending.begin(), m_pending.end(),
                               [&](const PendingOpen &p) { return p.commandId == event.reply_userdata; });
        if (it == m_pending.end())
            break;
        if (m_heldOpen && m_heldOpen->commandId == event.reply_userdata && event.error < 0)
            m_heldOpen.reset(); // nothing to hold
        if (event.error < 0) {
            OpenDone done = std::move(it->done);
            m_pending.erase(it);
            if (done)
                done(QString::fromUtf8(m_api->error_string(event.error)));
            break;
        }
        // loadfile answers with the playlist entry it made.
        const auto *reply = static_cast<const mpv_event_command *>(event.data);
        if (reply && reply->result.format == MPV_FORMAT_NODE_MAP) {
            const mpv_node_list *map = reply->result.u.list;
            for (int i = 0; i < map->num; ++i)
                if (qstrcmp(map->keys[i], "playlist_entry_id") == 0 && map->values[i].format == MPV_FORMAT_INT64)
                    it->entryId = map->values[i].u.int64;
        }
        if (m_heldOpen && m_heldOpen->commandId == event.reply_userdata) {
            m_heldOpen->entryId = it->entryId;
            // A hook taken before the reply came may hold an earlier entry.
            if (m_heldOpen->hook && m_heldOpen->hookEntry != it->entryId) {
                m_api->hook_continue(m_handle, *m_heldOpen->hook);
                m_heldOpen->hook.reset();
            }
        }
        settle(*it);
        break;
    }
    case MPV_EVENT_START_FILE: {
        const auto *start = static_cast<const mpv_event_start_file *>(event.data);
        m_currentEntry = start ? start->playlist_entry_id : -1;
        m_currentLoaded = false;
        // Entries replaced before mpv ever started them get no event of their own.
        QList<qint64> replaced;
        for (const PendingOpen &p : m_pending)
            if (p.entryId >= 0 && p.entryId < m_currentEntry)
                replaced << p.entryId;
        for (qint64 entry : replaced)
            finishEntry(entry, QStringLiteral("replaced by a later open"));
        break;
    }
    case MPV_EVENT_PLAYBACK_RESTART:
        // Only a restart after libmpv took the last seek lands it: one queued
        // before belongs to an earlier seek or open.
        if (m_seekAcked)
            m_seekLanded = true;
        break;
    case MPV_EVENT_HOOK: {
        // Every file stops here once the hook is added; only the held one waits.
        const auto *hook = static_cast<const mpv_event_hook *>(event.data);
        const bool held = m_heldOpen && !m_heldOpen->hook
                          && (m_heldOpen->entryId < 0 || m_heldOpen->entryId == m_currentEntry);
        if (!held) {
            m_api->hook_continue(m_handle, hook->id);
            break;
        }
        m_heldOpen->hook = hook->id;
        m_heldOpen->hookEntry = m_currentEntry;
        if (m_heldOpen->started)
            resumeHeld();
        break;
    }
    case MPV_EVENT_FILE_LOADED:
        m_loaded = true;
        m_currentLoaded = true;
        finishEntry(m_currentEntry, QString());
        updatePlaying();
        break;
    case MPV_EVENT_END_FILE: {
        const auto *end = static_cast<const mpv_event_end_file *>(event.data);
        m_loaded = false;
        if (end && m_heldOpen && m_heldOpen->entryId == end->playlist_entry_id)
            m_heldOpen.reset(); // it failed before its hook
        if (end) {
            const QString why = end->reason == MPV_END_FILE_REASON_ERROR
                                    ? QString::fromUtf8(m_api->error_string(end->error))
                                    : QStringLiteral("open interrupted");
            if (end->playlist_entry_id == m_currentEntry && m_currentLoaded) {
                // A loaded file ending is playback, not an open failing.
            } else {
                finishEntry(end->playlist_entry_id, why);
            }
        }
        updatePlaying();
        break;
    }
    case MPV_EVENT_PROPERTY_CHANGE: {
        const auto *prop = static_cast<const mpv_event_property *>(event.data);
        if (!prop)
            break;
        if (event.reply_userdata == Rotation) {
            const qint64 degrees = prop->format == MPV_FORMAT_INT64 && prop->data ? *static_cast<int64_t *>(prop->data) : 0;
            const int turns = int(((degrees + 45) / 90 % 4 + 4) % 4);
            if (turns != m_streamTurns) {
                m_streamTurns = turns;
                Q_EMIT streamTurnsChanged(turns);
                if (m_storedWidth > 0 && m_storedHeight > 0)
                    reportSize(Rotation);
            }
            break;
        }
        if (prop->format == MPV_FORMAT_NONE || !prop->data) {
            // Gone with the file: a file that then fails to open, or has no
            // picture, would keep the last one's length and size.
            if (event.reply_userdata == Duration && std::exchange(m_durationMs, 0) != 0)
                Q_EMIT durationChanged(0);
            else if ((event.reply_userdata == Width || event.reply_userdata == Height)
                     && std::exchange(event.reply_userdata == Width ? m_storedWidth : m_storedHeight, 0) != 0)
                reportSize(event.reply_userdata);
            break;
        }
        switch (event.reply_userdata) {
        case Pause:
            m_paused = *static_cast<int *>(prop->data) != 0;
            updatePlaying();
            break;
        case EofReached: {
            const bool eof = *static_cast<int *>(prop->data) != 0;
            if (eof != m_eof) {
                m_eof = eof;
                updatePlaying();
                Q_EMIT completedChanged(eof);
            }
            break;
        }
        case TimePos:
            // The one place where engine seconds become whole milliseconds.
            reportPosition(qMax<qint64>(0, qRound64(*static_cast<double *>(prop->data) * 1000.0)));
            break;
        case Duration:
            m_durationMs = qRound64(*static_cast<double *>(prop->data) * 1000.0);
            Q_EMIT durationChanged(m_durationMs);
            break;
        case Width:
            m_storedWidth = int(*static_cast<int64_t *>(prop->data));
            reportSize(Width);
            break;
        case Height:
            m_storedHeight = int(*static_cast<int64_t *>(prop->data));
            reportSize(Height);
            break;
        default:
            break;
        }
        break;
    }
    default:
        break;
    }
}

// Paused after a seek, libmpv counts a sound file's position from the sound it
// has handed to the output, less what the output still holds: about 0.2 s
// before the target, until playback resumes there. Marking A or B at that
// moment took the earlier time (0 near the start).
// Until the seek lands, a report may have been read before libmpv took the
// seek and carry the time left behind: the position is the target then.
void MpvMediaPlayer::reportPosition(qint64 positionMs)
{
    if (m_seekTarget) {
        const qint64 target = m_durationMs > 0 ? qMin(*m_seekTarget, m_durationMs) : *m_seekTarget;
        if (!m_seekLanded || (positionMs < target && m_paused))
            positionMs = target;
        else if (positionMs != target)
            m_seekTarget.reset(); // playing on from it
    }
    Q_EMIT positionChanged(positionMs);
}

void MpvMediaPlayer::finishEntry(qint64 entryId, const QString &error)
{
    if (entryId < 0)
        return;
    auto it = std::find_if(m_pending.begin(), m_pending.end(), [&](const PendingOpen &p) { return p.entryId == entryId; });
    if (it == m_pending.end()) {
        // The reply naming this entry has not arrived yet.
        if (!error.isEmpty() || entryId == m_currentEntry)
            m_endedEarly.insert(entryId, error);
        return;
    }
    OpenDone done = std::move(it->done);
    m_pending.erase(it);
    if (done)
        done(error);
}

// Completes an open whose entry is known, when its outcome is already known.
void MpvMediaPlayer::settle(PendingOpen &open)
{
    if (open.entryId < 0)
        return;
    const qint64 entry = open.entryId;
    if (m_endedEarly.contains(entry)) {
        const QString error = m_endedEarly.take(entry);
        finishEntry(entry, error);
    } else if (entry == m_currentEntry && m_currentLoaded) {
        finishEntry(entry, QString());
    } else if (entry < m_currentEntry) {
        finishEntry(entry, QStringLiteral("replaced by a later open"));
    }
}

void MpvMediaPlayer::updatePlaying()
{
    const bool playing = m_loaded && !m_paused && !m_eof;
    if (playing == m_playing)
        return;
    m_playing = playing;
    Q_EMIT playingChanged(playing);
}

void MpvMediaPlayer::reportSize(quint64 which)
{
    // A sideways stream's stored width is its upright height.
    const bool sideways = m_streamTurns % 2 == 1;
    const auto tell = [this](bool asHeight, int value) {
        if (asHeight)
            Q_EMIT heightChanged(value);
        else
            Q_EMIT widthChanged(value);
    };
    if (which != Height)
        tell(sideways, m_storedWidth);
    if (which != Width)
        tell(!sideways, m_storedHeight);
}

void MpvMediaPlayer::holdForRenderer()
{
    m_heldForRenderer = true;
}

void MpvMediaPlayer::rendererReady()
{
    if (!m_heldForRenderer)
        return;
    m_heldForRenderer = false;
    if (!m_start)
        releaseHeld();
}

void MpvMediaPlayer::releaseHeld()
{
    auto held = std::exchange(m_held, {});
    if (!m_handle)
        return;
    for (auto &request : held)
        request();
}

void MpvMediaPlayer::send(std::function<void()> request)
{
    if (m_start || m_heldForRenderer)
        m_held.push_back(std::move(request));
    else if (m_handle)
        request();
}

void MpvMediaPlayer::command(const QList<QByteArray> &args, quint64 replyId)
{
    send([this, args, replyId] {
        std::vector<const char *> argv;
        for (const QByteArray &a : args)
            argv.push_back(a.constData());
        argv.push_back(nullptr);
        m_api->command_async(m_handle, replyId, argv.data());
    });
}

void MpvMediaPlayer::setFlag(const char *name, bool value)
{
    send([this, name, value] {
        int flag = value ? 1 : 0;
        m_api->set_property_async(m_handle, 0, name, MPV_FORMAT_FLAG, &flag);
    });
}

void MpvMediaPlayer::setDouble(const char *name, double value)
{
    send([this, name, value] {
        double v = value;
        m_api->set_property_async(m_handle, 0, name, MPV_FORMAT_DOUBLE, &v);
    });
}

void MpvMediaPlayer::open(const QString &source, std::optional<qint64> startMs, OpenDone done)
{
    dropHeld();
    if (startOpen(source, startMs, std::move(done)))
        setFlag("pause", false);
}

void MpvMediaPlayer::openHeld(const QString &source, OpenDone done)
{
    dropHeld();
    send([this] {
        if (!std::exchange(m_hooked, true))
            m_api->hook_add(m_handle, 0, "on_preloaded", 0);
    });
    if (const quint64 id = startOpen(source, std::nullopt, std::move(done)))
        m_heldOpen = HeldOpen{id};
}

void MpvMediaPlayer::startHeld(std::optional<qint64> startMs, double rate)
{
    if (!m_heldOpen)
        return;
    m_heldOpen->started = true;
    m_heldOpen->startMs = startMs;
    m_heldOpen->rate = rate;
    if (m_heldOpen->hook)
        resumeHeld();
}

// The file libmpv holds goes on, from its start and at its rate, playing. libmpv
// waits in its hook, so these settings land at once and before the file starts.
void MpvMediaPlayer::resumeHeld()
{
    const HeldOpen held = *std::exchange(m_heldOpen, std::nullopt);
    if (held.startMs && *held.startMs >= 1)
        m_api->set_property_string(m_handle, "file-local-options/start", seconds(*held.startMs).constData());
    double rate = held.rate;
    m_api->set_property(m_handle, "speed", MPV_FORMAT_DOUBLE, &rate);
    int paused = 0;
    m_api->set_property(m_handle, "pause", MPV_FORMAT_FLAG, &paused);
    m_api->hook_continue(m_handle, *held.hook);
}

// A held open that will not start: libmpv may go on (and end it for the next).
void MpvMediaPlayer::dropHeld()
{
    const std::optional<HeldOpen> held = std::exchange(m_heldOpen, std::nullopt);
    if (held && held->hook && m_handle)
        m_api->hook_continue(m_handle, *held->hook);
}

// The loadfile of an open; its reply id, 0 when no engine runs.
quint64 MpvMediaPlayer::startOpen(const QString &source, std::optional<qint64> startMs, OpenDone done)
{
    if (!m_handle && !m_start) {
        if (done)
            done(m_error.isEmpty() ? QStringLiteral("no media engine") : m_error);
        return 0;
    }
    const quint64 id = kOpenReply | m_nextCommandId++;
    m_seekTarget.reset();
    m_pending.push_back(PendingOpen{id, -1, std::move(done)});
    // libmpv 0.35: loadfile <url> [<flags> [<options>]], no index argument.
    QList<QByteArray> args{"loadfile", source.toUtf8(), "replace"};
    QList<QByteArray> fileOptions;
    if (startMs)
        fileOptions << QByteArray("start=") + seconds(*startMs);
    if (seeksPastTarget(source))
        fileOptions << QByteArray("hr-seek-demuxer-offset=0.5");
    if (!fileOptions.isEmpty())
        args << fileOptions.join(',');
    command(args, id);
    return id;
}

void MpvMediaPlayer::play() { setFlag("pause", false); }

void MpvMediaPlayer::pause() { setFlag("pause", true); }

void MpvMediaPlayer::seek(qint64 positionMs)
{
    m_seekTarget = qMax<qint64>(0, positionMs);
    m_seekLanded = false;
    m_seekAcked = false;
    m_seekReply = kSeekReply | m_nextCommandId++;
    command({"seek", seconds(positionMs), "absolute+exact"}, m_seekReply);
}

void MpvMediaPlayer::setRate(double rate) { setDouble("speed", rate); }

void MpvMediaPlayer::setVolume(double volume) { setDouble("volume", qBound(0.0, volume, 100.0)); }

void MpvMediaPlayer::setProperty(const QString &name, const QString &value)
{
    send([this, n = name.toUtf8(), v = value.toUtf8()] {
        const char *data = v.constData();
        m_api->set_property_async(m_handle, 0, n.constData(), MPV_FORMAT_STRING, &data);
    });
}

void MpvMediaPlayer::stop()
{
    dropHeld();
    command({"stop"});
}
