#pragma once

// The player's way to play a cloud video at once: a loopback address from the
// cache server, and afterwards the completed stream kept as the video's file.
// UI thread.

#include "core/async/coro.h"
#include "features/player/model/player_seams.h"

#include <QObject>

#include <functional>
#include <memory>

class AppDatabase;
class AuthRepository;
class Clock;
class VideoCacheServer;

class StreamingPlayback : public PlayerStreaming
{
public:
    // The longest wait for a running download of the video to let go of its ".part".
    static constexpr int kHandOverLimitMs = 60'000;

    // `server` starts the cache server when needed; `startedServer` only looks.
    StreamingPlayback(AuthRepository &auth, AppDatabase &db, Clock &clock, std::function<VideoCacheServer *()> server,
                      std::function<VideoCacheServer *()> startedServer);
    ~StreamingPlayback() override;

    void urlFor(const Video &video, bool light, std::function<void(std::optional<QString>)> done) override;
    void settle(const Video &video) override;

    QFuture<std::optional<QString>> addressFor(const Video &video, bool light);
    QFuture<void> settled(const Video &video);

private:
    Async<std::optional<QString>> address(Video video, bool light);
    Task keep(Video video);

    AuthRepository &m_auth;
    AppDatabase &m_db;
    Clock &m_clock;
    std::function<VideoCacheServer *()> m_server;
    std::function<VideoCacheServer *()> m_startedServer;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
