// A stand-in capture library for the diagnostics: it writes the text of
// PALVO_MICGATE_STUB_DIAG as its log (a lone surrogate when it is "<broken>")
// and names the probed device.
#include <cstdint>
#include <cstdlib>
#include <string>

#if defined(_WIN32)
#define STUB_EXPORT __declspec(dllexport)
#else
#define STUB_EXPORT __attribute__((visibility("default")))
#endif

namespace {

void write(const std::u16string &text, char16_t *buffer, std::int32_t capacity)
{
    std::int32_t i = 0;
    for (; i + 1 < capacity && i < std::int32_t(text.size()); ++i)
        buffer[i] = text[std::size_t(i)];
    buffer[i] = 0;
}

std::u16string widen(const char *text)
{
    std::u16string out;
    for (; text && *text; ++text)
        out += char16_t(static_cast<unsigned char>(*text));
    return out;
}

} // namespace

extern "C" {

STUB_EXPORT bool wasapi_start(const char16_t *, std::int32_t) { return false; }
STUB_EXPORT void wasapi_stop() {}
STUB_EXPORT std::int32_t wasapi_read(std::uint8_t *, std::int32_t) { return 0; }
STUB_EXPORT std::int32_t wasapi_get_diag(char16_t *buffer, std::int32_t capacity)
{
    const char *diag = std::getenv("PALVO_MICGATE_STUB_DIAG");
    write(diag && std::string(diag) == "<broken>" ? std::u16string(u"log ") + char16_t(0xD800) : widen(diag), buffer, capacity);
    return 0;
}
#ifndef MICGATE_STUB_NO_PROBE
STUB_EXPORT std::int32_t wasapi_probe(const char16_t *device, char16_t *buffer,
                                                                 std::int32_t capacity)
{
    write(u"probe:" + (device ? std::u16string(device) : std::u16string(u"default")), buffer, capacity);
    return 0;
}
#endif
}
