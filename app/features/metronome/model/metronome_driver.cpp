#include "metronome_driver.h"

#include "metronome_audio.h"

namespace {
// The clicks sit under the music.
constexpr double kClickShare = 0.6;
} // namespace

MetronomeDriver::MetronomeDriver(Clock &clock, std::function<MetronomeAudio *()> audio,
                                 std::function<MetronomeSound()> sound, QObject *parent)
    : QObject(parent), m_audioSource(std::move(audio)), m_sound(std::move(sound)),
      m_beats(clock, [this] { Q_EMIT beat(); })
{
}

MetronomeDriver::~MetronomeDriver() = default;

double MetronomeDriver::clickVolume(double playerVolume)
{
    return qBound(0.0, playerVolume / 100.0, 1.0) * kClickShare;
}

MetronomeAudio *MetronomeDriver::audio()
{
    if (!m_audio && m_audioSource)
        m_audio = m_audioSource();
    return m_audio;
}

MetronomeSound MetronomeDriver::sound() const
{
    return m_sound ? m_sound() : MetronomeSound::mechanical;
}

void MetronomeDriver::start(int bpm, double playerVolume)
{
    if (MetronomeAudio *engine = audio())
        engine->startMetronome(bpm, sound(), clickVolume(playerVolume));
    m_beats.start(bpm);
}

void MetronomeDriver::stop()
{
    m_beats.stop();
    // Only a driver starts the engine's beat, so one that never reached the engine
    // has none to stop; reaching it would load the audio library first (tens of ms
    // on the UI thread, before each first video opens).
    if (m_audio)
        m_audio->stopMetronome();
}

void MetronomeDriver::setBpm(int bpm)
{
    if (MetronomeAudio *engine = audio())
        engine->setMetronomeBpm(bpm);
    m_beats.start(bpm);
}

void MetronomeDriver::beginTapSync()
{
    m_taps.clear();
    m_tapSyncRunning = true;
    stop();
}

int MetronomeDriver::tap(qint64 positionMs)
{
    m_taps << positionMs;
    if (MetronomeAudio *engine = audio())
        engine->play(sound());
    return int(m_taps.size());
}

std::optional<TapSyncResult> MetronomeDriver::takeTapResult()
{
    const std::optional<TapSyncResult> result = tapSyncResult(m_taps);
    m_taps.clear();
    return result;
}

bool MetronomeDriver::endTapSync()
{
    m_taps.clear();
    return std::exchange(m_tapSyncRunning, false);
}
