/*
 * Writes the open entry's state from m_state to the store and pushes changed parts through the
 * links. Video row and metronome writes share a pair of counters that tells when none is
 * outstanding; setting, duration and favorite writes stay outside it. Failed row and setting
 * writes are logged and handed to m_refused with the kind of value that was refused.
 */
#include "player_persistence.h"

#include "player_store.h"

#include "features/player/player_links.h"

#include <QDateTime>

PlayerPersistence::PlayerPersistence(PlayerStore &store, const PlayerLinks &links, const PlayerState &state)
    : m_store(store), m_links(links), m_state(state)
{
}

void PlayerPersistence::writeVideoState(std::function<void()> then) { writeRow(true, std::move(then)); }

void PlayerPersistence::writeSpeed() { writeRow(false, {}); }

// The row carries every field even for a speed change; only shared differs. The callback runs
// after a successful write only, so not when no video is open.
void PlayerPersistence::writeRow(bool shared, std::function<void()> then)
{
    if (!m_state.video)
        return;
    const PlayerState &s = m_state;
    VideoStateWrite row{s.video->id, s.mirrored, s.rotation, s.speed, s.position, s.abRange.a, s.abRange.b, shared};
    m_store.upsertVideoState(row, rowWritten([this, then](const DbResult<std::monostate> &w) {
        if (!w.ok())
            return refuse(Kept::row, QStringLiteral("video state write"), w.error());
        if (then)
            then();
    }));
}

// Wraps a row write's callback to count it. Failures count as landed too, or one refused write
// would hold m_allLanded back.
PlayerStoreWritten PlayerPersistence::rowWritten(PlayerStoreWritten then)
{
    ++m_asked;
    return m_guard([this, then = std::move(then)](const DbResult<std::monostate> &w) {
        // Counted before the callback runs: if that asks for another row write still pending,
        // m_asked is 2 against 1 landed at the check below, and m_allLanded waits for the second.
        ++m_landed;
        then(w);
        if (!rowWriteUnderWay() && m_allLanded)
            m_allLanded();
    });
}

void PlayerPersistence::writeMetronome()
{
    if (!m_state.video)
        return;
    const PlayerState &s = m_state;
    m_store.upsertMetronome(MetronomeWrite{s.video->id, s.metronomeEnabled, s.metronomeBpm, s.metronomeOffsetMs},
                            rowWritten([this](const DbResult<std::monostate> &w) {
                                if (!w.ok())
                                    refuse(Kept::row, QStringLiteral("metronome write"), w.error());
                            }));
}

void PlayerPersistence::writeSettingText(const QString &key, const QString &value)
{
    m_store.setSetting(key, value, m_guard([this, key](const DbResult<std::monostate> &w) {
        if (!w.ok())
            refuse(Kept::setting, QStringLiteral("setting %1").arg(key), w.error());
    }));
}

void PlayerPersistence::refuse(Kept kept, const QString &what, const DbError &error)
{
    logPlayerFailure(what, error.message);
    if (m_refused)
        m_refused(kept, error);
}

void PlayerPersistence::writeDuration(qint64 videoId, qint64 durationMs)
{
    // A failure is only logged and does not reach m_refused.
    m_store.setDurationMs(videoId, durationMs, m_guard([](const DbResult<std::monostate> &w) {
        if (!w.ok())
            logPlayerFailure(QStringLiteral("onYoutubeReady"), w.error().message);
    }));
}

// The video passed in already carries the mark to store, and the same value is pushed afterwards.
// done must be set, while failed may be empty.
void PlayerPersistence::writeFavorite(const Video &video, std::function<void()> done,
                                      std::function<void(const DbError &)> failed)
{
    m_store.setFavorite(video.id, video.isFavorite, QDateTime::currentDateTimeUtc(),
                        m_guard([this, video, done, failed](const DbResult<std::monostate> &w) {
                            if (!w.ok()) {
                                logPlayerFailure(QStringLiteral("toggleFavorite"), w.error().message);
                                if (failed)
                                    failed(w.error());
                                return;
                            }
                            // Only a stored mark is pushed, and done runs before the push.
                            done();
                            if (PlayerPushService *push = linked(m_links.push))
                                push->pushVideoFavorite(video, video.isFavorite);
                        }));
}

void PlayerPersistence::pushAbRange()
{
    // Looked up at each push, since the service may not exist; the push is then skipped.
    PlayerPushService *push = linked(m_links.push);
    if (push && m_state.video)
        push->pushAbRange(m_state.video->id, m_state.abRange.a, m_state.abRange.b);
}

void PlayerPersistence::pushMirrored()
{
    // Only the changed field is filled in, so the push names just the mirror setting.
    PlayerPushService::VideoStateFields fields;
    fields.mirrored = m_state.mirrored;
    pushVideoState(fields);
}

void PlayerPersistence::pushRotation()
{
    PlayerPushService::VideoStateFields fields;
    fields.rotation = m_state.rotation;
    pushVideoState(fields);
}

void PlayerPersistence::pushMetronome()
{
    // On/off, tempo and offset go together, whichever of them changed.
    PlayerPushService::VideoStateFields fields;
    fields.metronomeEnabled = m_state.metronomeEnabled;
    fields.metronomeBpm = m_state.metronomeBpm;
    fields.metronomeOffsetMs = m_state.metronomeOffsetMs;
    pushVideoState(fields);
}

void PlayerPersistence::pushVideoState(const PlayerPushService::VideoStateFields &fields)
{
    PlayerPushService *push = linked(m_links.push);
    if (push && m_state.video)
        push->pushVideoState(m_state.video->id, fields);
}
