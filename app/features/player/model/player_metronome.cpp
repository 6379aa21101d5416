/*
 * Decides from the shared player state when the driver beats, is retuned or falls silent. The
 * owner updates the state first and then calls the matching method, since each decision reads it
 * afresh.
 */
#include "player_metronome.h"

PlayerMetronome::PlayerMetronome(Clock &clock, std::function<MetronomeAudio *()> audio, std::function<MetronomeSound()> sound,
                                 const PlayerState &state, QObject *parent)
    : QObject(parent), m_state(state), m_driver(clock, std::move(audio), std::move(sound))
{
    connect(&m_driver, &MetronomeDriver::beat, this, [this] {
        if (!m_released && !m_state.abCountdown)
            Q_EMIT beat();
    });
}

void PlayerMetronome::start()
{
    if (!m_released)
        m_driver.start(m_state.metronomeBpm, m_state.volume);
}

void PlayerMetronome::entryOpened()
{
    if (m_state.metronomeEnabled && !m_state.abCountdown)
        start();
}

void PlayerMetronome::activityChanged(bool wasActive, bool everyReport)
{
    const bool active = m_state.isPlaying && m_state.ytContentActive;
    if (!everyReport && active == wasActive)
        return;
    // A driver already beating is not started again, so repeated playing reports leave its beat
    // undisturbed.
    if (!active)
        stop();
    else if (mayStart() && !m_driver.isBeating())
        start();
}

void PlayerMetronome::returnedToA()
{
    if (m_state.metronomeEnabled && !m_driver.isTapSyncRunning())
        start();
}

void PlayerMetronome::settingChanged()
{
    if (mayStart())
        start();
    else
        stop();
}

void PlayerMetronome::tempoChanged()
{
    if (m_state.metronomeEnabled && !m_state.abCountdown)
        m_driver.setBpm(m_state.metronomeBpm);
}

void PlayerMetronome::endTapSync()
{
    // The driver's call stands first so that tap sync ends even when the metronome is off or
    // playback is paused.
    if (m_driver.endTapSync() && m_state.metronomeEnabled && m_state.isPlaying && !m_state.abCountdown)
        start();
}

void PlayerMetronome::release()
{
    // Set before stopping, so start() and the beat relay are already shut.
    m_released = true;
    stop();
}
