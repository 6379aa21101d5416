#pragma once

#include <QString>

#include <cstdint>

// The nine exports of the click engine library, bound once per process.
struct TonmillBindings
{
    std::int32_t (*init)() = nullptr;
    std::int32_t (*shutdown)() = nullptr;
    std::int32_t (*startMetronome)(std::uint32_t bpm, std::uint8_t sound, float volume) = nullptr;
    std::int32_t (*stopMetronome)() = nullptr;
    std::int32_t (*setMetronomeBpm)(std::uint32_t bpm) = nullptr;
    std::int32_t (*setMetronomeSound)(std::uint8_t sound) = nullptr;
    std::int32_t (*setMetronomeVolume)(float volume) = nullptr; // bound, never called
    std::int32_t (*playOneshot)(std::uint8_t sound, float volume) = nullptr;
    const char *(*lastError)() = nullptr;

    // The library's plain file name; the system's search order applies.
    static QString libraryName();

    // The process-wide bindings, made on the first complete load and kept (the
    // library is never unloaded). Null when the library or an export is missing;
    // logs "[tonmill] load failed: ..." and tries again on the next call.
    // UI thread only.
    static const TonmillBindings *load();

    // Binds the library at one name or path, bypassing the process-wide copy
    // (tests, diagnostics). Kept for the process when it succeeds.
    static const TonmillBindings *loadFrom(const QString &name);
};
