/*
 * Byte-level scans of UTF-8 and JSON text. A single decoder, sequenceAt, judges one character;
 * validation, repair and the blank test step through the text by the length it returns, and each
 * decides for itself what a 0 means. Cutting and counting look only at the top two bits of a byte,
 * so their results hold for text that is already valid. Nothing is kept between calls.
 */
#include "text.h"

#include <cstdint>

namespace palvo::service {

namespace {

// Length of the well-formed sequence at text[i], or 0 when it is not one; the code point in *cp.
std::size_t sequenceAt(std::string_view text, std::size_t i, uint32_t *cp)
{
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char b0 = byte(i);
    std::size_t length = 0;
    uint32_t value = 0, min = 0;
    if (b0 < 0x80) {
        *cp = b0;
        return 1;
    } else if ((b0 & 0xE0) == 0xC0) {
        // min is the smallest code point that needs this length: C0 80 decodes to 0, below 0x80,
        // and is refused as overlong.
        length = 2, value = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        length = 3, value = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        length = 4, value = b0 & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    // Tested before the following bytes are read, so a sequence cut off by the end of the text
    // gives 0, not a read past it.
    if (i + length > text.size())
        return 0;
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80)
            return 0;
        // Six bits per continuation byte: E3 81 82 goes 0x3, 0xC1, 0x3042.
        value = (value << 6) | (byte(i + k) & 0x3F);
    }
    if (value < min || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return 0;
    *cp = value;
    return length;
}

bool isSpace(uint32_t cp)
{
    return cp == ' ' || (cp >= 0x09 && cp <= 0x0D) || cp == 0x85 || cp == 0xA0 || cp == 0x1680
        || (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F
        || cp == 0x3000;
}

} // namespace

bool isValidUtf8(std::string_view text)
{
    uint32_t cp = 0;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t n = sequenceAt(text, i, &cp);
        if (n == 0)
            return false;
        i += n;
    }
    return true;
}

std::string cutUtf8(std::string_view text, std::size_t maxBytes)
{
    if (text.size() <= maxBytes)
        return std::string(text);
    std::size_t end = maxBytes;
    // For 61 C3 A9 and maxBytes 2, text[2] is A9, so end drops to 1 and the half character goes.
    // The index is in range because the text is longer than maxBytes.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end; // text[end] continues the character that starts before it
    return std::string(text.substr(0, end));
}

std::string repairUtf8(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    uint32_t cp = 0;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t n = sequenceAt(text, i, &cp);
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            // One byte only, so a valid character right after a bad lead byte survives; E3 81 at
            // the end gives two marks.
            ++i;
        } else {
            out.append(text.substr(i, n));
            i += n;
        }
    }
    return out;
}

std::size_t utf8Length(std::string_view text)
{
    std::size_t count = 0;
    for (char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
            ++count;
    return count;
}

bool isBlankText(std::string_view text)
{
    uint32_t cp = 0;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t n = sequenceAt(text, i, &cp);
        // Malformed bytes count as content, not as blank.
        if (n == 0 || !isSpace(cp))
            return false;
        i += n;
    }
    return true;
}

std::size_t jsonDepth(std::string_view text)
{
    std::size_t depth = 0, deepest = 0;
    bool inString = false, escaped = false;
    for (char c : text) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > deepest)
                deepest = depth;
        } else if ((c == ']' || c == '}') && depth > 0) {
            // The guard keeps a stray closing bracket from wrapping the unsigned count.
            --depth;
        }
    }
    return deepest;
}

} // namespace palvo::service
