/*
 * Mixes metronome clicks and single shots into 10 ms blocks of mono float audio on its own thread,
 * and sends them to the default output device, to a WAV capture, to both or to neither. API calls
 * check their arguments, then change a Controls struct under a lock; the render loop takes a
 * snapshot of it at the start of each block. Voices and the sample counter belong to the render
 * thread while it runs. Init must come first, and shutdown joins the thread before it closes the
 * device and the capture.
 */
#include "tonmill.h"

#include <portaudio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kRate = 48000;
constexpr int kBlock = 480; // 10 ms
// Highest code the API lets through; it lands in the default branch of clickSample, so a new sound
// needs its own case and a higher value here.
constexpr uint8_t kLastSound = 4;
constexpr double kPi = 3.14159265358979323846;

enum Status : int32_t {
    Ok = 0,
    NotInitialised = -1,
    BadBpm = -2,
    BadSound = -3,
    BadVolume = -4,
    DeviceFailed = -5,
};

// NaN passes through std::clamp unchanged, because every comparison with it is false, so the API
// functions refuse NaN before they call this. Infinity becomes 1.
float clampVolume(float v)
{
    return std::clamp(v, 0.0f, 1.0f);
}

// One sample of a click, t samples after its onset; |result| <= 1. Each code has
// its own timbre; all start at full level on the onset sample.
float clickSample(uint8_t sound, int64_t t, uint32_t &noise)
{
    const double s = double(t) / kRate;
    switch (sound) {
    case 0: { // mechanical: short noisy tick over a high partial
        // 12 ms is 576 samples; by then the envelope has fallen to exp(-4.8), about 0.008, so the
        // cut is hardly audible.
        if (s > 0.012)
            return 0.0f;
        noise = noise * 1664525u + 1013904223u;
        // The top 24 bits of the generator state are scaled to the range from -1 up to, but not
        // including, 1.
        const double n = (double(noise >> 8) / double(1u << 24)) * 2.0 - 1.0;
        const double env = std::exp(-s / 0.0025);
        return float(env * (0.5 * std::cos(2 * kPi * 3200 * s) + 0.5 * n));
    }
    case 1: { // electronic: a clean beep
        if (s > 0.06)
            return 0.0f;
        const double env = 1.0 - s / 0.06;
        return float(env * std::cos(2 * kPi * 1000 * s));
    }
    case 2: { // wood block: two inharmonic partials, fast decay
        if (s > 0.05)
            return 0.0f;
        const double env = std::exp(-s / 0.008);
        return float(env * (0.6 * std::cos(2 * kPi * 820 * s) + 0.4 * std::cos(2 * kPi * 1390 * s)));
    }
    case 3: { // bell: fundamental with a bright partial, long ring
        if (s > 0.45)
            return 0.0f;
        const double env = std::exp(-s / 0.12);
        return float(env * (0.7 * std::cos(2 * kPi * 1320 * s) + 0.3 * std::cos(2 * kPi * 3643 * s)));
    }
    default: { // boing: falling pitch
        if (s > 0.25)
            return 0.0f;
        const double env = 1.0 - s / 0.25;
        // Phase is the integral of the frequency 320 - 800 * s, hence the factor 0.5. At the
        // cut-off of 0.25 s the pitch has reached 120 Hz.
        const double phase = 2 * kPi * (320 * s - 0.5 * 800 * s * s); // 320 Hz falling by 800 Hz/s
        return float(env * std::cos(phase));
    }
    }
}

struct Voice
{
    uint8_t sound = 0;
    float volume = 0;
    int64_t age = 0;
    // A fixed seed per voice makes each metronome tick draw the same noise; one-shots start from
    // another seed.
    uint32_t noise = 22222;
    bool metronome = false;
};

struct OneShot
{
    uint8_t sound;
    float volume;
};

// Written by the API calls, read by the render thread at each block (under lock).
struct Controls
{
    bool metronomeOn = false;
    // A request, not a state: the render thread clears it in the same locked section in which it
    // reads it, so one start call restarts the grid once.
    bool restartGrid = false;
    uint32_t bpm = 120;
    uint8_t sound = 0;
    float volume = 1.0f;
    std::vector<OneShot> oneShots;
};

// The sizes in the header are unknown until the end, so open() writes a header for zero frames and
// close() overwrites it with the real count. The header length must stay the same both times.
class WavWriter
{
public:
    bool open(const char *path)
    {
        m_file = std::fopen(path, "wb");
        if (!m_file)
            return false;
        writeHeader(0);
        return true;
    }
    void write(const float *samples, int count)
    {
        if (!m_file)
            return;
        std::fwrite(samples, sizeof(float), size_t(count), m_file);
        std::fflush(m_file);
        m_frames += uint32_t(count);
    }
    void close()
    {
        if (!m_file)
            return;
        std::fseek(m_file, 0, SEEK_SET);
        writeHeader(m_frames);
        std::fclose(m_file);
        m_file = nullptr;
        m_frames = 0;
    }

private:
    void put32(uint32_t v) { std::fwrite(&v, 4, 1, m_file); }
    void put16(uint16_t v) { std::fwrite(&v, 2, 1, m_file); }
    void writeHeader(uint32_t frames)
    {
        const uint32_t bytes = frames * 4;
        std::fwrite("RIFF", 1, 4, m_file);
        // The RIFF size leaves out its own first 8 bytes: 36 bytes of remaining header plus the
        // samples. One second gives 36 + 192000.
        put32(36 + bytes);
        std::fwrite("WAVEfmt ", 1, 8, m_file);
        put32(16);
        put16(3); // IEEE float
        put16(1);
        put32(kRate);
        put32(kRate * 4);
        put16(4);
        put16(32);
        std::fwrite("data", 1, 4, m_file);
        put32(bytes);
        std::fflush(m_file);
    }

    std::FILE *m_file = nullptr;
    uint32_t m_frames = 0;
};

class Engine
{
public:
    // A process that ends without tonmill_shutdown must not end with a running thread.
    ~Engine() { shutdown(); }

    // Starts the engine, or returns Ok and leaves everything as it is when it already runs. The
    // thread comes last, since it uses the stream, capture, controls and voices without waiting
    // for them to be set up.
    int32_t init()
    {
        std::lock_guard lock(m_api);
        if (m_running)
            return Ok;
        m_error.clear();
        m_hasError = false;
        if (const char *fail = std::getenv("TONMILL_INIT_FAIL"); fail && *fail) {
            // Text that atoi reads as 0 would look like success, so it becomes DeviceFailed.
            const int code = std::atoi(fail);
            return code != 0 ? code : DeviceFailed;
        }
        const char *output = std::getenv("TONMILL_OUTPUT");
        m_stream = nullptr;
        if (!(output && std::strcmp(output, "null") == 0))
            openDevice(); // no device: render silently in real time instead
        if (const char *wav = std::getenv("TONMILL_CAPTURE_WAV"); wav && *wav && !m_wav.open(wav)) {
            // The device is already open at this point and must be released, or a later init would
            // open it a second time.
            closeDevice();
            setError(std::string("cannot write ") + wav);
            return DeviceFailed;
        }
        {
            std::lock_guard c(m_controlsLock);
            m_controls = Controls{};
        }
        m_voices.clear();
        m_sample = 0;
        m_stop = false;
        m_running = true;
        m_thread = std::thread([this] { render(); });
        return Ok;
    }

    int32_t shutdown()
    {
        std::lock_guard lock(m_api);
        if (!m_running)
            return NotInitialised;
        // The loop sees the flag between blocks. Joining before the closes below matters because
        // render() uses the stream and the file without a lock.
        m_stop = true;
        m_thread.join();
        m_running = false;
        closeDevice();
        m_wav.close();
        return Ok;
    }

    // Applies a change under the controls lock, so the render thread sees all fields of one call
    // together. The running test is repeated here because the engine may stop after the caller's
    // own test.
    template<typename F>
    int32_t withControls(F change)
    {
        if (!m_running)
            return NotInitialised;
        std::lock_guard c(m_controlsLock);
        change(m_controls);
        return Ok;
    }

    bool running() const { return m_running; }

    // The pointer refers to m_error and holds until an init that really starts work clears or
    // replaces the text.
    const char *lastError()
    {
        std::lock_guard lock(m_api);
        return m_hasError ? m_error.c_str() : nullptr;
    }

private:
    void setError(std::string text)
    {
        m_error = std::move(text);
        m_hasError = true;
    }

    void openDevice()
    {
        if (Pa_Initialize() != paNoError)
            return;
        PaStream *stream = nullptr;
        // With no callback given, the stream is written by blocking calls, and that is what paces
        // render().
        if (Pa_OpenDefaultStream(&stream, 0, 1, paFloat32, kRate, kBlock, nullptr, nullptr) != paNoError
            || Pa_StartStream(stream) != paNoError) {
            if (stream)
                Pa_CloseStream(stream);
            Pa_Terminate();
            return;
        }
        m_stream = stream;
    }

    void closeDevice()
    {
        if (!m_stream)
            return;
        Pa_StopStream(m_stream);
        Pa_CloseStream(m_stream);
        Pa_Terminate();
        m_stream = nullptr;
    }

    // Produces one block per turn until m_stop is set: snapshot the controls, start voices, mix,
    // then write to the capture and the device.
    void render()
    {
        std::vector<float> block(kBlock);
        const auto start = std::chrono::steady_clock::now();
        int64_t blocks = 0;
        // Kept as a fraction so rounding errors do not add up. At 70 bpm a beat is 41142.857
        // samples, giving onsets at 0, 41143, 82286 and 123429.
        double nextOnset = 0;
        uint32_t gridBpm = 120;
        bool on = false;
        while (!m_stop) {
            Controls now;
            {
                std::lock_guard c(m_controlsLock);
                now.metronomeOn = m_controls.metronomeOn;
                now.restartGrid = m_controls.restartGrid;
                now.bpm = m_controls.bpm;
                now.sound = m_controls.sound;
                now.volume = m_controls.volume;
                // Swapping with the fresh empty vector empties the shared queue, so each shot
                // plays once and the lock is held briefly.
                now.oneShots.swap(m_controls.oneShots);
                m_controls.restartGrid = false;
            }
            if (now.restartGrid || (now.metronomeOn && !on)) {
                nextOnset = double(m_sample);
                gridBpm = now.bpm;
            }
            on = now.metronomeOn;
            for (const OneShot &shot : now.oneShots)
                m_voices.push_back(Voice{shot.sound, shot.volume, 0, 1234, false});
            for (int i = 0; i < kBlock; ++i) {
                const int64_t n = m_sample + i;
                if (on && n >= std::llround(nextOnset)) {
                    // Each beat cuts the ring of the one before, so beats never pile up.
                    std::erase_if(m_voices, [](const Voice &v) { return v.metronome; });
                    m_voices.push_back(Voice{now.sound, now.volume, 0, 22222, true});
                    // A new tempo counts from this beat on.
                    gridBpm = now.bpm;
                    // The beat just started fixes the time of the next one; a tempo set in between
                    // leaves that one in place. 120 bpm gives 24000 samples, or 50 blocks.
                    nextOnset += double(kRate) * 60.0 / double(gridBpm);
                }
                float mix = 0;
                for (Voice &v : m_voices)
                    mix += v.volume * clickSample(v.sound, v.age++, v.noise);
                block[size_t(i)] = std::clamp(mix, -1.0f, 1.0f);
            }
            // Half a second outlasts the longest sound, the 0.45 s bell, so a voice dropped here
            // is already silent.
            std::erase_if(m_voices, [](const Voice &v) { return v.age > kRate / 2; });
            m_sample += kBlock;
            m_wav.write(block.data(), kBlock);
            ++blocks;
            // Without a working device the thread sleeps until an absolute time counted from the
            // start, so delays do not add up: after 100 blocks the target is 1 second.
            if (!m_stream || Pa_WriteStream(m_stream, block.data(), kBlock) != paNoError)
                std::this_thread::sleep_until(start + std::chrono::microseconds(blocks * kBlock * 1000000LL / kRate));
        }
    }

    std::mutex m_api; // init, shutdown, error text
    std::mutex m_controlsLock;
    Controls m_controls;
    std::atomic_bool m_running{false};
    std::atomic_bool m_stop{false};
    std::thread m_thread;
    PaStream *m_stream = nullptr;
    WavWriter m_wav;
    std::vector<Voice> m_voices; // render thread only
    int64_t m_sample = 0;        // render thread only
    std::string m_error;
    bool m_hasError = false;
};

Engine &engine()
{
    static Engine instance;
    return instance;
}

} // namespace

extern "C" {

TONMILL_API int32_t tonmill_init(void) { return engine().init(); }

TONMILL_API int32_t tonmill_shutdown(void) { return engine().shutdown(); }

TONMILL_API int32_t tonmill_start_metronome(uint32_t bpm, uint8_t sound, float volume)
{
    if (!engine().running())
        return NotInitialised;
    if (bpm == 0)
        return BadBpm;
    if (sound > kLastSound)
        return BadSound;
    if (std::isnan(volume))
        return BadVolume;
    return engine().withControls([&](Controls &c) {
        c.metronomeOn = true;
        c.restartGrid = true;
        c.bpm = bpm;
        c.sound = sound;
        c.volume = clampVolume(volume);
    });
}

// Stops new beats; a click that is already sounding rings out.
TONMILL_API int32_t tonmill_stop_metronome(void)
{
    return engine().withControls([](Controls &c) { c.metronomeOn = false; });
}

TONMILL_API int32_t tonmill_set_metronome_bpm(uint32_t bpm)
{
    if (!engine().running())
        return NotInitialised;
    if (bpm == 0)
        return BadBpm;
    return engine().withControls([&](Controls &c) { c.bpm = bpm; });
}

TONMILL_API int32_t tonmill_set_metronome_sound(uint8_t sound)
{
    if (!engine().running())
        return NotInitialised;
    if (sound > kLastSound)
        return BadSound;
    return engine().withControls([&](Controls &c) { c.sound = sound; });
}

#ifndef TONMILL_WITHOUT_VOLUME_EXPORT
TONMILL_API int32_t tonmill_set_metronome_volume(float volume)
{
    if (!engine().running())
        return NotInitialised;
    if (std::isnan(volume))
        return BadVolume;
    return engine().withControls([&](Controls &c) { c.volume = clampVolume(volume); });
}
#endif

// Shots wait in a queue and start at the first sample of the next block; several sent within one
// block all sound together.
TONMILL_API int32_t tonmill_play_oneshot(uint8_t sound, float volume)
{
    if (!engine().running())
        return NotInitialised;
    if (sound > kLastSound)
        return BadSound;
    if (std::isnan(volume))
        return BadVolume;
    return engine().withControls([&](Controls &c) { c.oneShots.push_back(OneShot{sound, clampVolume(volume)}); });
}

TONMILL_API const char *tonmill_last_error(void) { return engine().lastError(); }

} // extern "C"
