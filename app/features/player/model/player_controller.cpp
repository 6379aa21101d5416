/*
 * Runs a playback session around one PlayerState, which is changed through update(). loadSession()
 * fills the queue and calls playAt(), which waits for the entry's stored row before it picks an
 * engine and opens the source. Engine reports come back through onActivity(), onPosition() and
 * onCompleted(), which decide on an A-B return, a rest or the next entry. Edits such as speed and
 * volume change the state first, then the engine, then the store. m_breaks holds the countdowns
 * and showBreaks() copies them into the state. After dispose(), update() changes nothing more.
 */
#include "player_controller.h"

#include "core/media/media_types.h"

#include <cmath>

namespace {

// The shortest A-B range markAbEnd() accepts; exactly 500 ms still passes.
constexpr qint64 kMinAbLengthMs = 500;

} // namespace

// The later members are built from m_deps, not from the moved parameter, so m_deps must be
// declared before them. An owned store wins over a borrowed one. timers must be set, and store too
// when ownedStore is empty, since both are dereferenced.
PlayerController::PlayerController(PlayerControllerDeps deps, QObject *parent)
    : QObject(parent),
      m_deps(std::move(deps)),
      m_store(m_deps.ownedStore ? *m_deps.ownedStore : *m_deps.store),
      m_engines(std::move(m_deps.mediaPlayer), *m_deps.timers),
      m_persist(m_store, links(), m_state),
      m_session(m_store, links()),
      m_opener(m_store, links(), [this](std::optional<PlaybackError> error) {
          update([&](PlayerState &s) { s.playbackError = error; });
      }),
      m_breaks(*m_deps.timers, {[this] { update([this](PlayerState &s) { showBreaks(s); }); },
                                [this](int next) { playAt(next); }, [this](qint64 a) { resumeAt(a); }}),
      m_metronome(*m_deps.timers, m_deps.metronomeAudio, m_deps.metronomeSound, m_state)
{
    connect(&m_engines, &PlayerEngines::activityChanged, this, &PlayerController::onActivity);
    connect(&m_engines, &PlayerEngines::positionChanged, this, &PlayerController::onPosition);
    connect(&m_engines, &PlayerEngines::durationChanged, this, [this](qint64 ms) {
        update([&](PlayerState &s) { s.duration = ms; });
        // The page knows the length of a video that was added without one.
        if (m_engines.isSiteCurrent())
            rememberDuration(ms);
    });
    connect(&m_engines, &PlayerEngines::completed, this, &PlayerController::onCompleted);
    connect(&m_engines, &PlayerEngines::widthChanged, this, [this](int w) {
        // A width of 0 or less means no picture size is known and shows as none.
        update([&](PlayerState &s) { s.videoWidth = w > 0 ? std::optional<int>(w) : std::nullopt; });
    });
    connect(&m_engines, &PlayerEngines::heightChanged, this, [this](int h) {
        update([&](PlayerState &s) { s.videoHeight = h > 0 ? std::optional<int>(h) : std::nullopt; });
    });
    m_persist.onRowWritesLanded([this] { rereadArrival(); });
    m_persist.onRefused([this](PlayerPersistence::Kept kept, const DbError &error) {
        showStored(kept);
        Q_EMIT writeFailed(error);
    });
    connect(&m_metronome, &PlayerMetronome::beat, this, [this] {
        update([](PlayerState &s) { s.metronomeBeat = !s.metronomeBeat; });
    });
}

// When dispose() has already run, this call returns at once.
PlayerController::~PlayerController() { dispose(); }

const PlayerLinks &PlayerController::links() const
{
    // Static, so the returned reference stays valid when no links were given; lookups then find
    // nothing linked.
    static const PlayerLinks none;
    return m_deps.links ? *m_deps.links : none;
}

// The change is made on a copy, which replaces m_state only when it differs, so setting a value
// that is already there emits nothing. Listeners run after the replacement and read the new state.
// After dispose() the change function is not even called, so it must not carry work that has to
// happen.
template<typename F>
void PlayerController::update(F change)
{
    if (m_disposed)
        return;
    PlayerState next = m_state;
    change(next);
    if (next == m_state)
        return;
    m_state = std::move(next);
    Q_EMIT changed(m_state);
}

// ---- Queue -------------------------------------------------------------------

void PlayerController::loadSession(std::optional<qint64> playlistId, qint64 videoId)
{
    if (m_disposed)
        return;
    // With none here, reloadQueue() has nothing to reload and returns.
    m_playlistId = playlistId;
    m_session.load(playlistId, videoId, [this](const SessionLoader::Session &session) {
        update([&](PlayerState &s) {
            s.queue = session.start.queue;
            s.currentIndex = session.start.index;
            s.restSeconds = session.restSeconds;
            s.volume = session.volume;
            s.loopMode = session.loopMode;
        });
        // Goes to the media player whichever engine is current; a site engine is given the volume
        // in useEngine() when it takes over.
        m_engines.media()->setVolume(session.volume);
        if (!session.start.queue.isEmpty())
            playAt(session.start.index);
    });
}

void PlayerController::reloadQueue()
{
    if (m_disposed || !m_playlistId || !m_state.video)
        return;
    // The open video is looked up when the answer arrives, not when it was asked for, since
    // another entry may have opened during the read.
    m_session.reloadQueue(*m_playlistId, [this](const QList<Video> &queue) {
        // The open video left the playlist: it plays on, the queue from its start.
        const int index = m_state.video ? PlayQueue::indexOf(queue, m_state.video->id).value_or(0) : 0;
        update([&](PlayerState &s) {
            s.queue = queue;
            s.currentIndex = index;
        });
    });
}

void PlayerController::jumpTo(int index)
{
    if (m_disposed
        || !PlayQueue::jumpOpens(index, m_state.currentIndex, int(m_state.queue.size()), m_state.video.has_value()))
        return;
    // playAt() resets the breaks only once the row is read. Until then a rest still running could
    // end and open its own entry instead.
    cancelRest();
    playAt(index);
}

void PlayerController::next()
{
    if (m_disposed)
        return;
    // The rest already knows which entry follows. With the loop mode at one and index 2 resting,
    // this opens 2 again, where the line below would open 3.
    if (m_state.isResting)
        return skipRest();
    if (const std::optional<int> index = PlayQueue::next(m_state.currentIndex, int(m_state.queue.size())))
        playAt(*index);
}

void PlayerController::previous()
{
    if (m_disposed)
        return;
    // Steps back from the entry that has just ended; the one the rest was waiting to open is
    // dropped.
    cancelRest();
    if (const std::optional<int> index = PlayQueue::previous(m_state.currentIndex, int(m_state.queue.size())))
        playAt(*index);
}

// ---- Opening -----------------------------------------------------------------

void PlayerController::playAt(int index)
{
    if (m_disposed || index < 0 || index >= m_state.queue.size())
        return;
    const Video video = m_state.queue.at(index); // at(): a shared queue of thousands is not copied
    // Nothing in the state changes until the row arrives, so the old entry stays shown meanwhile.
    // The index and video are captured by value because the queue may be replaced during the read.
    // If another open comes first, this callback does not run.
    m_opener.open(video, *m_engines.media(), [this, index, video](const std::optional<VideoState> &row) {
        m_metronome.stop();
        // A new entry ends whatever break or countdown belonged to the old one.
        m_breaks.reset();
        m_abSettle = AbSettle::none;
        m_pauseAsked = false;
        update([&](PlayerState &s) {
            openEntry(s, video, index, row);
            showBreaks(s);
        });
        // Must follow the update: isYoutube() is asked of the state, which now holds the new
        // entry.
        useEngine(m_state.isYoutube());
        // Starts at A when the entry has one, otherwise at the beginning, with the speed the state
        // now holds.
        m_opener.openSource(video, engine(), m_state.abRange.a, m_state.speed);
        m_metronome.entryOpened();
    });
}

void PlayerController::reloadVideoStates(const QSet<qint64> &videoIds)
{
    if (m_disposed || !m_state.video || !videoIds.contains(m_state.video->id))
        return;
    // A read asked before this device's own write lands returns the row without
    // it: the arrival waits for the write and reads the row then.
    if (m_persist.rowWriteUnderWay()) {
        m_arrivalWaiting = true;
        return;
    }
    // Compared when the answer arrives: if 5 writes had been asked for then and 6 by now, an edit
    // was made during the read.
    const quint64 writesAsked = m_persist.rowWritesAsked();
    m_opener.reread(m_state.video->id, [this, writesAsked](const std::optional<VideoState> &row) {
        if (m_persist.rowWritesAsked() != writesAsked) {
            m_arrivalWaiting = true; // an edit since: this row predates it
            // If that write has landed already, its notice came before the flag was set and no
            // other may follow, so the read is repeated here.
            if (!m_persist.rowWriteUnderWay())
                rereadArrival();
            return;
        }
        if (!row)
            return;
        // The row is first applied to a copy, to learn whether the range moves before any of it is
        // shown.
        const PlayerState before = m_state;
        PlayerState arrived = m_state;
        takeSharedState(arrived, *row);
        // A pick under way no longer fits the range; a return under way goes
        // to the new A, or ends with the range.
        const bool moved = arrived.abRange != before.abRange;
        // Read before cancelReturn(), which ends the return being asked about.
        const bool returning = moved && m_breaks.isReturning();
        if (moved) {
            m_breaks.cancelReturn();
            m_abSettle = AbSettle::none;
        }
        update([&](PlayerState &s) {
            takeSharedState(s, *row);
            showBreaks(s);
        });
        // The countdown starts over from the full rest seconds, towards the new A.
        if (returning && m_state.abRange.isActive())
            startReturn(*m_state.abRange.a);
        if (m_state.metronomeEnabled != before.metronomeEnabled)
            m_metronome.settingChanged();
        else if (m_state.metronomeBpm != before.metronomeBpm)
            m_metronome.tempoChanged();
    });
}

void PlayerController::rereadArrival()
{
    // The flag is cleared before the reload, which may set it again when a write is under way;
    // clearing it afterwards would lose that request.
    if (std::exchange(m_arrivalWaiting, false) && m_state.video)
        reloadVideoStates({m_state.video->id});
}

// After a refused write the screen shows what is stored again: the row once
// the writes under way have landed, the settings as read back.
void PlayerController::showStored(PlayerPersistence::Kept kept)
{
    if (kept == PlayerPersistence::Kept::row) {
        m_arrivalWaiting = true; // read again when the last write under way lands
        return;
    }
    m_session.readSettings([this](const DbResult<SessionLoader::Session> &stored) {
        // A failed read leaves the screen as it is, since there is nothing stored to show.
        if (m_disposed || !stored.ok())
            return;
        const SessionLoader::Session &s = stored.value();
        update([&](PlayerState &state) {
            state.restSeconds = s.restSeconds;
            state.volume = s.volume;
            state.loopMode = s.loopMode;
        });
        engine().setVolume(s.volume);
    });
}

// The entry's engine takes over from nothing playing, at the player's volume.
void PlayerController::useEngine(bool site)
{
    // When use() answers false, the playing flags and the volume are left alone.
    if (!m_engines.use(site))
        return;
    // The flags describe the engine before. Left at true, isPlaying would make play() return
    // without starting the new one.
    update([](PlayerState &s) {
        s.isPlaying = false;
        s.ytContentActive = true;
    });
    engine().setVolume(m_state.volume);
}

// ---- Transport ---------------------------------------------------------------

void PlayerController::play()
{
    if (m_disposed || m_state.isPlaying)
        return;
    // Left set, it would keep onPosition() from starting the return at B.
    m_pauseAsked = false;
    engine().play();
}

void PlayerController::pause()
{
    if (m_disposed)
        return;
    // A pause during the return to A stays where it is: the return would play on.
    if (m_breaks.isReturning()) {
        m_breaks.cancelReturn();
        update([this](PlayerState &s) { showBreaks(s); });
    }
    if (m_state.isPlaying)
        holdPaused();
}

// Reports sent before the engine took the pause may still pass B: they start no return.
void PlayerController::holdPaused()
{
    // Set before the engine is told, so that reports sent during the call are covered too. It is
    // cleared when playback starts again.
    m_pauseAsked = true;
    engine().pause();
}

void PlayerController::togglePlay()
{
    if (m_disposed)
        return;
    // Tested first because startReturn() has already paused the engine: the last branch would play
    // on from B instead of ending the return.
    if (m_breaks.isReturning()) {
        m_breaks.cancelReturn(); // stays paused at B
        update([this](PlayerState &s) { showBreaks(s); });
        return;
    }
    if (m_state.isResting) {
        cancelRest();
        playAt(m_state.currentIndex); // the entry that has just ended, again
        return;
    }
    if (m_state.isPlaying)
        return holdPaused();
    m_pauseAsked = false;
    engine().play();
}

void PlayerController::seekTo(qint64 positionMs)
{
    // The state is not touched here; its position changes when the engine reports one.
    if (!m_disposed)
        engine().seek(positionMs);
}

void PlayerController::seekToStart()
{
    if (!m_disposed)
        engine().seek(m_state.abRange.a.value_or(0));
}

void PlayerController::seekRelative(qint64 deltaMs)
{
    if (m_disposed)
        return;
    // With A at 10000, B at 20000 and the position at 18000, +5000 gives 23000, cut to 20000, and
    // -10000 gives 8000, raised to 10000.
    qint64 target = m_state.position + deltaMs;
    const qint64 lower = m_state.abRange.a.value_or(0);
    std::optional<qint64> upper = m_state.abRange.b;
    // With no B and no known duration there is no upper limit.
    if (!upper && m_state.duration > 0)
        upper = m_state.duration;
    target = qMax(target, lower);
    if (upper)
        target = qMin(target, *upper);
    engine().seek(target);
}

// ---- The open entry's engine -------------------------------------------------

// The clicks follow the playing content; the media player's every report counts,
// the page's only when it moves between playing content and not.
void PlayerController::onActivity(bool playing, bool contentActive, bool everyReport)
{
    if (m_disposed)
        return;
    // Read before the update overwrites both fields; the metronome needs the earlier value to tell
    // a change from a repeat.
    const bool wasActive = m_state.isPlaying && m_state.ytContentActive;
    if (playing && !m_state.isPlaying)
        m_pauseAsked = false; // played again, from the page's own controls too
    update([&](PlayerState &s) {
        s.isPlaying = playing;
        s.ytContentActive = contentActive;
    });
    m_metronome.activityChanged(wasActive, everyReport);
}

void PlayerController::onPosition(qint64 positionMs)
{
    update([&](PlayerState &s) { s.position = positionMs; });
    const AbRange &range = m_state.abRange;
    // With B at 20000, a late report of 20100 keeps the state at returning, and the first one
    // below 20000 ends it. Without this, the late report would start a second return.
    if (m_abSettle == AbSettle::returning && (!range.b || positionMs < *range.b))
        m_abSettle = AbSettle::none; // reports from before the seek to A are past
    if (m_abSettle != AbSettle::none)
        return;
    // Reports may keep coming after B is passed; the isReturning() test keeps them from restarting
    // the countdown.
    if (range.isActive() && positionMs >= *range.b && !m_breaks.isReturning() && !m_pauseAsked)
        startReturn(*range.a);
}

void PlayerController::rememberDuration(qint64 durationMs)
{
    // A length of 0 counts as unknown; one already known is not overwritten.
    if (!m_disposed && m_state.video && m_state.video->durationMs.value_or(0) == 0)
        m_persist.writeDuration(m_state.video->id, durationMs);
}

// ---- End of entry, rest breaks, A-B --------------------------------------------

void PlayerController::showBreaks(PlayerState &s) const
{
    // The values are copied from m_breaks, so callers change m_breaks first and call this inside
    // update().
    s.isResting = m_breaks.isResting();
    s.restRemaining = m_breaks.restRemaining();
    s.abCountdown = m_breaks.abCountdown();
    // No beat is shown during the countdown back to A.
    if (s.abCountdown)
        s.metronomeBeat = false;
}

void PlayerController::onCompleted()
{
    if (m_state.abRange.isActive())
        return; // the A-B repeat owns the flow
    const std::optional<int> next =
        PlayQueue::afterEnd(m_state.currentIndex, int(m_state.queue.size()), m_state.loopMode);
    // The queue ends here: the entry stays open and paused.
    if (!next)
        return engine().pause();
    // A rest of 0 seconds opens the next entry at once, with no countdown shown.
    if (m_state.restSeconds < 1)
        return playAt(*next);
    m_breaks.startRest(*next, m_state.restSeconds);
    update([this](PlayerState &s) { showBreaks(s); });
}

void PlayerController::skipRest()
{
    if (m_disposed || !m_state.isResting)
        return;
    // Ends the rest and yields the entry it was waiting for, so the state no longer shows a rest
    // when playAt() begins.
    const std::optional<int> pending = m_breaks.endRest();
    update([this](PlayerState &s) { showBreaks(s); });
    if (pending)
        playAt(*pending);
}

void PlayerController::cancelRest()
{
    // The pending entry is dropped on purpose; skipRest() is the one that opens it.
    m_breaks.endRest();
    update([this](PlayerState &s) { showBreaks(s); });
}

void PlayerController::setRestSeconds(int seconds)
{
    if (m_disposed)
        return;
    // The new length counts from the next rest or return; one under way is not restarted here.
    update([&](PlayerState &s) { s.restSeconds = seconds; });
    m_persist.writeSetting(SettingKeys::restSeconds, seconds);
}

void PlayerController::setLoopMode(LoopMode mode)
{
    if (m_disposed)
        return;
    update([&](PlayerState &s) { s.loopMode = mode; });
    m_persist.writeSetting(SettingKeys::loopMode, mode);
    // An active range makes onCompleted() return early, which would keep the queue from moving on,
    // so looping over all entries drops it. The other two modes keep the range.
    if (mode == LoopMode::all) {
        update([](PlayerState &s) { s.abRange = AbRange{}; });
        m_persist.writeVideoState(); // not sent to other devices
    }
}

// At B: pause, then back to A after the rest seconds (shown as a countdown).
void PlayerController::startReturn(qint64 a)
{
    // Started before the pause, so that a position report arriving in between finds isReturning()
    // true and does not start another return.
    m_breaks.startReturn(a, m_state.restSeconds);
    engine().pause();
    m_metronome.returnStarted();
    update([this](PlayerState &s) { showBreaks(s); });
}

void PlayerController::resumeAt(qint64 a)
{
    // Playback is wanted again, so the next pass of B must be able to start a return.
    m_pauseAsked = false;
    // The seek comes before play(), or playback would go on from B first.
    engine().seek(a);
    engine().play();
    m_metronome.returnedToA();
}

void PlayerController::markAbStart()
{
    if (m_disposed)
        return;
    const qint64 position = m_state.position;
    // A new A replaces whatever settling was under way, so passing B counts again.
    m_abSettle = AbSettle::none;
    update([&](PlayerState &s) { s.abRange.a = position; });
    // The send to other devices is handed to the write as its continuation instead of being called
    // straight away.
    m_persist.writeVideoState([this] { m_persist.pushAbRange(); });
}

void PlayerController::markAbEnd()
{
    if (m_disposed)
        return;
    // Worked out on a copy, so a range that is refused leaves the one in the state as it was.
    AbRange candidate = m_state.abRange;
    candidate.b = m_state.position;
    // Marking an end before the start swaps the two: A at 8000 and a position of 5000 give 5000 to
    // 8000.
    if (candidate.a && *candidate.b < *candidate.a)
        std::swap(candidate.a, candidate.b);
    // A at 8000 and a position of 8300 are 300 ms apart and change nothing. Without an A there is
    // no length to test, and B is kept alone.
    if (candidate.a && *candidate.b - *candidate.a < kMinAbLengthMs)
        return;
    update([&](PlayerState &s) { s.abRange = candidate; });
    m_persist.writeVideoState([this] { m_persist.pushAbRange(); });
}

void PlayerController::clearAb()
{
    if (m_disposed)
        return;
    // A countdown left running would end by seeking to an A that is no longer set.
    m_breaks.cancelReturn();
    m_abSettle = AbSettle::none;
    update([this](PlayerState &s) {
        s.abRange = AbRange{};
        showBreaks(s);
    });
    m_persist.writeVideoState();
    m_persist.pushAbRange();
}

void PlayerController::beginAbSettle()
{
    if (m_disposed)
        return;
    // While this holds, onPosition() starts no return, even for positions past B.
    m_abSettle = AbSettle::holding;
    m_breaks.cancelReturn();
    update([this](PlayerState &s) { showBreaks(s); });
}

void PlayerController::finishAbSettle()
{
    // markAbStart(), clearAb() or a new entry may have ended the settling meanwhile; then there is
    // no return to make.
    if (m_disposed || m_abSettle != AbSettle::holding)
        return;
    const std::optional<qint64> a = m_state.abRange.a;
    // Set before the seek, since reports from the old position may still arrive; onPosition()
    // clears it at the first report before B.
    m_abSettle = a ? AbSettle::returning : AbSettle::none;
    if (a)
        resumeAt(*a);
}

// ---- Speed, picture, volume, favorite ----------------------------------------

void PlayerController::setSpeed(double speed)
{
    // NaN compares false with both limits, so qBound() could not be relied on to bring it into
    // range.
    if (m_disposed || !std::isfinite(speed))
        return;
    // 3.0 becomes 2.0, and 0.1 becomes 0.2.
    const double clamped = qBound(0.2, speed, 2.0);
    // An engine may offer only some rates; the state shows the one it plays.
    const double rate = m_engines.isSiteCurrent() ? snapToYoutubeRate(clamped) : clamped;
    update([&](PlayerState &s) { s.speed = rate; });
    engine().setRate(rate);
    m_persist.writeSpeed();
}

void PlayerController::setVolume(double volume)
{
    if (m_disposed || !std::isfinite(volume))
        return;
    // 130 becomes 100, and -5 becomes 0.
    const double clamped = qBound(0.0, volume, 100.0);
    update([&](PlayerState &s) { s.volume = clamped; });
    engine().setVolume(clamped);
    m_persist.writeSetting(SettingKeys::volume, clamped);
}

void PlayerController::toggleMirror()
{
    if (m_disposed)
        return;
    update([](PlayerState &s) { s.mirrored = !s.mirrored; });
    m_persist.writeVideoState([this] { m_persist.pushMirrored(); });
}

void PlayerController::rotateQuarter()
{
    if (m_disposed)
        return;
    // Counts quarter turns from 0 to 3; the fourth turn comes back to 0.
    update([](PlayerState &s) { s.rotation = (s.rotation + 1) % 4; });
    m_persist.writeVideoState([this] { m_persist.pushRotation(); });
}

void PlayerController::toggleFavorite()
{
    if (m_disposed || !m_state.video)
        return;
    // The flipped flag goes to the write in a copy and reaches the state only from the callback,
    // so a refused write leaves nothing to undo on screen.
    Video copy = *m_state.video;
    copy.isFavorite = !copy.isFavorite;
    m_persist.writeFavorite(
        copy,
        [this, copy] {
            update([&](PlayerState &s) {
                // Another entry may have opened during the write, so the open video and the queue
                // entries are each matched by id.
                if (s.video && s.video->id == copy.id)
                    s.video = copy;
                for (Video &v : s.queue)
                    if (v.id == copy.id)
                        v = copy;
            });
        },
        [this](const DbError &error) { Q_EMIT writeFailed(error); });
}

// ---- Metronome ---------------------------------------------------------------

void PlayerController::setMetronomeEnabled(bool enabled)
{
    if (m_disposed)
        return;
    update([&](PlayerState &s) { s.metronomeEnabled = enabled; });
    // Called after the update, because the metronome was built on m_state and should find the new
    // setting there.
    m_metronome.settingChanged();
    m_persist.writeMetronome();
    m_persist.pushMetronome();
}

void PlayerController::setMetronomeBpm(int bpm)
{
    if (m_disposed)
        return;
    // The bounded value goes to the state, so the metronome and the stored row both use it.
    const int clamped = qBound(kMinBpm, bpm, kMaxBpm);
    update([&](PlayerState &s) { s.metronomeBpm = clamped; });
    m_metronome.tempoChanged();
    m_persist.writeMetronome();
    m_persist.pushMetronome();
}

void PlayerController::setMetronomeOffsetMs(qint64 offsetMs)
{
    if (m_disposed)
        return;
    // Bounded as a 64-bit value before the cast, so a large offset cannot overflow the int; a
    // negative one becomes 0.
    const int clamped = int(qBound<qint64>(qint64(0), offsetMs, kMaxOffsetMs));
    update([&](PlayerState &s) { s.metronomeOffsetMs = clamped; });
    m_persist.writeMetronome();
    // The family's other devices and the next pull need the start point too.
    m_persist.pushMetronome();
}

void PlayerController::beginTapSync()
{
    if (m_disposed)
        return;
    m_metronome.beginTapSync();
    m_pauseAsked = false;
    // Taps are recorded at the playback position, so the run starts from the beginning of the
    // video, ignoring any A.
    engine().seek(0);
    engine().play();
}

int PlayerController::recordTapSync()
{
    // After dispose() no tap is added; the count so far is returned.
    if (m_disposed)
        return int(m_metronome.taps().size());
    return m_metronome.tap(m_state.position);
}

std::optional<TapSyncResult> PlayerController::finalizeTapSync()
{
    // Taken before endTapSync() below. When there is no result the tempo and offset stay as they
    // were, and nothing is written or sent.
    const std::optional<TapSyncResult> result = m_metronome.takeTapResult();
    if (result && !m_disposed) {
        // Both fields first, then one write and one send that carry them together.
        const int bpm = qBound(kMinBpm, result->bpm, kMaxBpm);
        const int offset = int(qBound<qint64>(qint64(0), result->offsetMs, kMaxOffsetMs));
        update([&](PlayerState &s) {
            s.metronomeBpm = bpm;
            s.metronomeOffsetMs = offset;
        });
        m_metronome.tempoChanged();
        m_persist.writeMetronome();
        m_persist.pushMetronome();
    }
    m_metronome.endTapSync();
    // The caller gets the result as it was taken; only the state and the stored row use the
    // bounded values.
    return result;
}

// ---- Lifetime ----------------------------------------------------------------

void PlayerController::dispose()
{
    if (m_disposed)
        return;
    // Set first, so that callbacks fired during the steps below find update() and playAt() doing
    // nothing.
    m_disposed = true;
    m_persist.stop();
    m_session.stop();
    // Comes before the engines are released: a cloud open under way holds a reference to its
    // engine, and its hooks must stop answering first.
    m_opener.stop();
    // Takes back the setPlaybackActive(true) that CloudOpen::open() gives the sync engine.
    if (PlayerSyncEngine *sync = linked(links().syncEngine))
        sync->setPlaybackActive(false);
    m_breaks.reset();
    m_metronome.release();
    m_engines.release();
}
