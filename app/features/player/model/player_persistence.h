#pragma once

#include "live_guard.h"
#include "player_seams.h"
#include "player_state.h"
#include "player_store.h"

#include "features/settings/model/settings_repository.h"

#include <QString>

#include <functional>

struct PlayerLinks;

// Keeps what the player changes: the open video's row in the account's database
// (picture, speed, position, range; the metronome's own columns), the favorite,
// the player's settings, and the pushes of those changes to the family's other
// devices. Reads the player's state as it is when each write lands, so a push
// that waits for its write sends the latest values. Failures are logged and end
// the operation; a refused write of what the family changed also goes to the
// refusal handler, which shows the stored value again. UI thread only.
class PlayerPersistence
{
public:
    PlayerPersistence(PlayerStore &store, const PlayerLinks &links, const PlayerState &state);

    // What a refused write was keeping: the open video's row or a player setting.
    enum class Kept { row, setting };
    void onRefused(std::function<void(Kept kept, const DbError &error)> refused) { m_refused = std::move(refused); }

    // The video-state row of the open video; then runs once it is written.
    void writeVideoState(std::function<void()> then = {});
    // Speed and position only: what this device keeps for itself.
    void writeSpeed();
    void writeMetronome();
    template<typename Key>
    void writeSetting(const Key &setting, const typename Key::Value &value)
    {
        writeSettingText(setting.name(), setting.text(value));
    }
    // The length the video-site page found for a video added without one.
    void writeDuration(qint64 videoId, qint64 durationMs);
    // The flag of video written, then done runs and the change is pushed;
    // `failed` gets a refused write.
    void writeFavorite(const Video &video, std::function<void()> done,
                       std::function<void(const DbError &)> failed = {});

    void pushAbRange();
    void pushMirrored();
    void pushRotation();
    void pushMetronome();

    // Leaving the player: answers still under way run nothing.
    void stop() { m_guard.stop(); }

    // Row writes asked so far, and whether one has not landed yet: a read of
    // the row asked meanwhile may miss it.
    quint64 rowWritesAsked() const { return m_asked; }
    bool rowWriteUnderWay() const { return m_landed != m_asked; }
    // Runs each time the last row write under way lands (or fails).
    void onRowWritesLanded(std::function<void()> landed) { m_allLanded = std::move(landed); }

private:
    void writeSettingText(const QString &key, const QString &text);
    void refuse(Kept kept, const QString &what, const DbError &error);
    void writeRow(bool shared, std::function<void()> then);
    PlayerStoreWritten rowWritten(PlayerStoreWritten then);

    void pushVideoState(const PlayerPushService::VideoStateFields &fields);

    PlayerStore &m_store;
    const PlayerLinks &m_links;
    const PlayerState &m_state;
    LiveGuard m_guard;
    quint64 m_asked = 0;
    quint64 m_landed = 0;
    std::function<void()> m_allLanded;
    std::function<void(Kept, const DbError &)> m_refused;
};
