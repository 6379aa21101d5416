#pragma once

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

struct MicgateLoad;

// Binding of the capture library `micgate`: its exports and the diagnostic texts
// built on them. The library, once opened, is never unloaded. UI thread.
class Micgate
{
public:
    // UTF-16 text as the library takes and writes it.
    using Utf16 = char16_t;
    using StartV2 = bool (*)(const Utf16 *deviceId, std::int32_t sampleRate, std::int32_t flags);
    using Start = bool (*)(const Utf16 *deviceId, std::int32_t sampleRate);
    using Stop = void (*)();
    using Read = std::int32_t (*)(std::uint8_t *buffer, std::int32_t capacity);
    using GetDiag = std::int32_t (*)(Utf16 *buffer, std::int32_t capacity);
    using Probe = std::int32_t (*)(const Utf16 *deviceId, Utf16 *buffer, std::int32_t capacity);

    static constexpr std::int32_t kDiagUnits = 4096;
    static constexpr std::int32_t kProbeUnits = 8192;

    // The library's file name beside the program.
    static QString libraryName();

    // Opens the library at `path` and binds its exports (`wasapi_start_v2` may be
    // absent); the loader's error when it cannot be opened or an export is missing.
    static MicgateLoad tryLoadOrThrow(const QString &path);

    // The library's diagnostic text.
    QString getDiagLog() const;
    // The library's report on a device (none: the default device).
    QString probe(const std::optional<QString> &deviceId) const;

    StartV2 startV2 = nullptr;
    Start start = nullptr;
    Stop stop = nullptr;
    Read read = nullptr;
    GetDiag getDiag = nullptr;
    Probe probeDevice = nullptr;
};

struct MicgateLoad
{
    std::unique_ptr<Micgate> library; // null on failure
    QString error;
};
