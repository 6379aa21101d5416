#pragma once

#include "beat_grid.h"
#include "metronome_sound.h"
#include "tap_sync.h"

#include "core/time/clock.h"

#include <QList>
#include <QObject>

#include <functional>
#include <optional>

class MetronomeAudio;

// Drives the metronome of one player: the click engine and the beat grid start and
// stop together, and tap sync collects the taps. Decides nothing about when to
// click: its owner says so and listens to beat(). UI thread only.
class MetronomeDriver : public QObject
{
    Q_OBJECT

public:
    // audio is asked on first use and may give null (no clicks, the beats still
    // come); sound is read at each start and click.
    MetronomeDriver(Clock &clock, std::function<MetronomeAudio *()> audio, std::function<MetronomeSound()> sound,
                    QObject *parent = nullptr);
    ~MetronomeDriver() override;

    // The clicks at bpm, at a share of the player's volume (0 to 100); the first beat at once.
    void start(int bpm, double playerVolume);
    void stop();
    // A new tempo for clicks that are already on.
    void setBpm(int bpm);
    // Holds the beats (not the clicks) while the player pauses for a return to A.
    void holdBeats() { m_beats.stop(); }
    bool isBeating() const { return m_beats.isRunning(); }

    // Tap sync: the clicks stop; each tap clicks once and records a position.
    void beginTapSync();
    int tap(qint64 positionMs);
    QList<qint64> taps() const { return m_taps; }
    // The tempo and offset of the taps so far, which it forgets; tap sync still runs.
    std::optional<TapSyncResult> takeTapResult();
    // Ends tap sync; false when it was not running.
    bool endTapSync();
    bool isTapSyncRunning() const { return m_tapSyncRunning; }

    static double clickVolume(double playerVolume);

Q_SIGNALS:
    void beat();

private:
    MetronomeAudio *audio();
    MetronomeSound sound() const;

    std::function<MetronomeAudio *()> m_audioSource;
    std::function<MetronomeSound()> m_sound;
    MetronomeAudio *m_audio = nullptr;
    BeatGrid m_beats;
    bool m_tapSyncRunning = false;
    QList<qint64> m_taps;
};
