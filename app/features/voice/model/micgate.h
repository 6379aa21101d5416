#pragma once

#include "core/result.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class Clock;
class ClockTimer;

struct MicgateLoad;

// Microphone capture as the keyword backend uses it: 16 kHz mono 16-bit PCM
// handed out in chunks of at most 8192 bytes.
class AudioCapture
{
public:
    using OnChunk = std::function<void(const QByteArray &chunk)>;
    virtual ~AudioCapture() = default;
    // Starts capture on the device (none or empty: the default one), ending any
    // running capture first; the error text when the start is refused.
    virtual Status<QString> startStream(const std::optional<QString> &deviceId, int flags, OnChunk onChunk) = 0;
    // Ends capture; harmless when none runs.
    virtual void stop() = 0;
};

// Binding of the capture library `micgate`: its exports and the diagnostic texts
// built on them. The library, once opened, is never unloaded. UI thread.
class Micgate : public AudioCapture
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
    static constexpr std::int32_t kReadBytes = 8192;
    static constexpr int kSampleRate = 16000;
    static constexpr qint64 kPollUs = 10'000;

    ~Micgate() override;

    // The library's file name beside the program.
    static QString libraryName();

    // Opens the library at `path` and binds its exports (`wasapi_start_v2` may be
    // absent); the loader's error when it cannot be opened or an export is missing.
    static MicgateLoad tryLoadOrThrow(const QString &path);
    // The library in `folder`, or null when it is not there or does not load.
    static std::unique_ptr<Micgate> tryLoad(const QString &folder);

    // Polls the library every 10 ms on `clock` (the process's clock when not set).
    void setClock(Clock *clock) { m_clock = clock; }
    Status<QString> startStream(const std::optional<QString> &deviceId, int flags, OnChunk onChunk) override;
    void stop() override;
    bool capturing() const { return bool(m_poll); }

    // The library's diagnostic text.
    QString getDiagLog() const;
    // The library's report on a device (none: the default device).
    QString probe(const std::optional<QString> &deviceId) const;

    // The bound exports.
    StartV2 xStartV2 = nullptr;
    Start xStart = nullptr;
    Stop xStop = nullptr;
    Read xRead = nullptr;
    GetDiag xGetDiag = nullptr;
    Probe xProbe = nullptr;

private:
    void poll();

    Clock *m_clock = nullptr;
    std::unique_ptr<ClockTimer> m_poll;
    std::vector<std::uint8_t> m_buffer;
    OnChunk m_onChunk;
};

struct MicgateLoad
{
    std::unique_ptr<Micgate> library; // null on failure
    QString error;
};
