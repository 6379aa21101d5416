/*
 * Turns messages into length-prefixed frames and cuts a byte stream back into them. Bytes may
 * arrive in pieces of any size, so callers feed the reader and then call next() until it yields
 * nothing.
 */
#include "hand_over_protocol.h"

#include <cstdint>

namespace HandOver {

namespace {
bool knownType(char c)
{
    switch (static_cast<Type>(c)) {
    case Type::Ping:
    case Type::Pong:
    case Type::Link:
    case Type::Ack:
        return true;
    }
    return false;
}
} // namespace

std::string encode(Type type, const std::string &payload)
{
    const std::size_t size = payload.size() + 1;
    if (size > kMaxFrame)
        return {};
    std::string out;
    out.reserve(4 + size);
    // The length counts the type byte: an empty payload gives 0, 0, 0, 1 and then the type.
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<char>((size >> shift) & 0xff));
    out.push_back(static_cast<char>(type));
    out += payload;
    return out;
}

std::optional<Frame> FrameReader::next()
{
    if (m_failed || m_buffer.size() < 4)
        return std::nullopt;
    std::uint32_t size = 0;
    for (int i = 0; i < 4; ++i)
        size = (size << 8) | static_cast<unsigned char>(m_buffer[i]);
    // Checked before waiting for the body, so an oversized length is refused without buffering
    // that much.
    if (size == 0 || size > kMaxFrame) {
        m_failed = true;
        return std::nullopt;
    }
    if (m_buffer.size() < 4 + std::size_t(size))
        return std::nullopt;
    if (!knownType(m_buffer[4])) {
        m_failed = true;
        return std::nullopt;
    }
    // The length includes the type byte, so the payload is one shorter: size 5 takes 4 bytes from
    // offset 5.
    Frame frame{static_cast<Type>(m_buffer[4]), m_buffer.substr(5, size - 1)};
    m_buffer.erase(0, 4 + std::size_t(size));
    return frame;
}

} // namespace HandOver
