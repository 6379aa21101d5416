#pragma once

// Frames between a launch and the running instance: a 4-byte big-endian length,
// then a type byte and UTF-8 payload. Plain C++ for both hosts.

#include <cstddef>
#include <optional>
#include <string>

namespace HandOver {

inline constexpr std::size_t kMaxFrame = 64 * 1024; // type byte and payload

enum class Type : char {
    Ping = 'P',
    Pong = 'p',
    Link = 'L', // payload: the launch link, possibly empty; also brings the window forward
    Ack = 'A',
};

struct Frame
{
    Type type;
    std::string payload;
};

// Empty when the payload does not fit in one frame.
std::string encode(Type type, const std::string &payload = {});

// Collects bytes as they arrive and cuts them into frames.
class FrameReader
{
public:
    void feed(const char *data, std::size_t size) { m_buffer.append(data, size); }
    // The next complete frame, if any. Once failed() (oversized or empty frame,
    // unknown type), the stream is broken and yields nothing more.
    std::optional<Frame> next();
    bool failed() const { return m_failed; }

private:
    std::string m_buffer;
    bool m_failed = false;
};

} // namespace HandOver
