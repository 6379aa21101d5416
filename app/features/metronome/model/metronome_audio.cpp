/*
 * Drives the click engine through a table of bindings and tracks whether it is ready or failed.
 * Starting and previewing first try to bring the engine up; the other calls do nothing until it is
 * ready.
 */
#include "metronome_audio.h"

#include <QtGlobal>

MetronomeAudio::MetronomeAudio(Loader loader) : m_loader(std::move(loader)) {}

MetronomeAudio::~MetronomeAudio() { dispose(); }

// A failure sticks: further calls return early until `ensureReady` clears it.
void MetronomeAudio::initialize()
{
    if (m_ready || m_failed)
        return;
    m_bindings = m_loader ? m_loader() : nullptr;
    if (!m_bindings) {
        m_failed = true;
        m_lastError = QStringLiteral("native library not found");
        return;
    }
    const std::int32_t rc = m_bindings->init();
    if (rc == 0) {
        m_ready = true;
        return;
    }
    m_failed = true;
    // Copied at once: the text belongs to the library.
    const char *text = m_bindings->lastError();
    m_lastError = text ? QString::fromUtf8(text) : QStringLiteral("engine init failed (code %1)").arg(rc);
}

void MetronomeAudio::ensureReady()
{
    if (m_ready)
        return;
    m_failed = false;
    m_lastError.reset();
    initialize();
}

void MetronomeAudio::startMetronome(int bpm, MetronomeSound sound, double volume)
{
    ensureReady();
    // Negative tempos become 0 before the unsigned cast, which would otherwise wrap them to huge
    // values; a volume of 1.3 becomes 1.0.
    if (usable())
        m_bindings->startMetronome(std::uint32_t(qMax(0, bpm)), MetronomeSounds::code(sound),
                                   float(qBound(0.0, volume, 1.0)));
}

void MetronomeAudio::stopMetronome()
{
    if (usable())
        m_bindings->stopMetronome();
}

void MetronomeAudio::setMetronomeBpm(int bpm)
{
    if (usable())
        m_bindings->setMetronomeBpm(std::uint32_t(qMax(0, bpm)));
}

void MetronomeAudio::setMetronomeSound(MetronomeSound sound)
{
    if (usable())
        m_bindings->setMetronomeSound(MetronomeSounds::code(sound));
}

void MetronomeAudio::play(MetronomeSound sound)
{
    if (usable())
        m_bindings->playOneshot(MetronomeSounds::code(sound), 1.0f);
}

void MetronomeAudio::preview(MetronomeSound sound)
{
    ensureReady();
    play(sound);
}

// Shuts down only an engine that came up. Clearing the ready flag makes a second call, such as the
// destructor's, harmless, and lets a later start initialize again.
void MetronomeAudio::dispose()
{
    if (!m_ready)
        return;
    if (m_bindings)
        m_bindings->shutdown();
    m_ready = false;
}
