#pragma once

#include "metronome_sound.h"
#include "tonmill_bindings.h"

#include "core/scope/scope.h"

#include <QString>

#include <functional>
#include <optional>

// The one metronome engine of the scope, over the click engine library. Every
// call is made on the UI thread and returns at once; the library keeps clicking
// on its own thread. Calls on an engine that is not ready are skipped.
class MetronomeAudio
{
public:
    using Loader = std::function<const TonmillBindings *()>;

    explicit MetronomeAudio(Loader loader = &TonmillBindings::load);
    ~MetronomeAudio();
    MetronomeAudio(const MetronomeAudio &) = delete;
    MetronomeAudio &operator=(const MetronomeAudio &) = delete;

    void initialize();
    // volume 0..1 (held there).
    void startMetronome(int bpm, MetronomeSound sound, double volume);
    void stopMetronome();
    void setMetronomeBpm(int bpm);
    void setMetronomeSound(MetronomeSound sound);
    // One click at full volume.
    void play(MetronomeSound sound);
    // Like play, but first tries to make the engine ready.
    void preview(MetronomeSound sound);
    void dispose();

    bool isReady() const { return m_ready; }
    bool hasFailed() const { return m_failed; }
    std::optional<QString> lastError() const { return m_lastError; }

private:
    void ensureReady();
    bool usable() const { return m_ready && !m_failed && m_bindings; }

    Loader m_loader;
    const TonmillBindings *m_bindings = nullptr;
    bool m_ready = false;
    bool m_failed = false;
    std::optional<QString> m_lastError;
};

inline const Provider<MetronomeAudio> metronomeAudioProvider{[](Scope &) {
    auto audio = std::make_unique<MetronomeAudio>();
    audio->initialize();
    return audio;
}};
