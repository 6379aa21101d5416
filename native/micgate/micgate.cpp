/*
 * Captures mono 16-bit audio into memory and hands it out to a polling caller as raw bytes. The
 * source is a PortAudio input stream or a WAV file, chosen by startCapture each time a capture
 * starts. With a microphone, paCallback appends to a queue that wasapi_read drains; with a file,
 * wasapi_read works out from the clock how much is due. One process-wide State under one mutex
 * holds it all, so a new start ends the capture before it. Failures are told by a false return and
 * a diagnostic text that wasapi_get_diag reads.
 */
#include "micgate.h"

#include <portaudio.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

// Tests and machines without a microphone capture from a WAV file instead:
// MICGATE_WAV names it (16 kHz mono 16-bit), MICGATE_PACE=fast hands it out as
// fast as it is read, otherwise in real time; silence follows its end.

namespace {

using Clock = std::chrono::steady_clock;

struct State
{
    // Guards the fields below, which the exported calls share with paCallback on PortAudio's own
    // thread.
    std::mutex lock;
    // Rewritten by each start and kept after a stop, so the reason for a failed start can still be
    // read.
    std::string diag;
    // Microphone capture.
    PaStream *stream = nullptr;
    // True while a successful Pa_Initialize still awaits its Pa_Terminate.
    bool paInitialised = false;
    // Raw sample bytes, oldest first, two to a sample. Additions and removals are even in length,
    // so the front stays on a sample boundary.
    std::deque<uint8_t> captured;
    // File capture.
    bool fromFile = false;
    bool fast = false;
    std::vector<uint8_t> file;
    // Bytes taken from the file, never more than its size; totalSent also counts the silence after
    // it and so keeps pace with the clock.
    size_t fileSent = 0;
    uint64_t totalSent = 0;
    int rate = 16000;
    Clock::time_point started;
};

State &state()
{
    static State s;
    return s;
}

// UTF-16 to UTF-8; a null pointer gives an empty string, which findInput takes as the default
// device.
std::string narrow(const char16_t *text)
{
    std::u16string wide;
    for (; text && *text; ++text)
        wide += *text;
    std::string out;
    for (size_t i = 0; i < wide.size(); ++i) {
        uint32_t c = wide[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < wide.size()) {
            // Joins a surrogate pair: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600,
            // which takes four bytes below.
            c = 0x10000 + ((c - 0xD800) << 10) + (uint32_t(wide[++i]) - 0xDC00);
        }
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// UTF-8 to UTF-16. The lead byte tells how many bytes follow, each adding six bits: E2 82 AC
// starts with 2, then gives 0x82 and 0x20AC.
std::u16string widen(const std::string &utf8)
{
    std::u16string out;
    for (size_t i = 0; i < utf8.size();) {
        const auto b = uint8_t(utf8[i]);
        uint32_t c = b;
        int extra = 0;
        if (b >= 0xF0) {
            c = b & 0x07;
            extra = 3;
        } else if (b >= 0xE0) {
            c = b & 0x0F;
            extra = 2;
        } else if (b >= 0xC0) {
            c = b & 0x1F;
            extra = 1;
        }
        ++i;
        for (int k = 0; k < extra && i < utf8.size(); ++k, ++i)
            c = (c << 6) | (uint8_t(utf8[i]) & 0x3F);
        // Values past 16 bits become a surrogate pair: 0x1F600 less 0x10000 is 0xF600, giving D83D
        // and DE00.
        if (c >= 0x10000) {
            c -= 0x10000;
            out += char16_t(0xD800 + (c >> 10));
            out += char16_t(0xDC00 + (c & 0x3FF));
        } else {
            out += char16_t(c);
        }
    }
    return out;
}

// Capacity counts char16_t units with the terminator, and the result leaves the terminator out: a
// capacity of 8 holds at most 7 units. Longer text is cut, and the buffer is still terminated.
int32_t writeText(const std::string &text, char16_t *buffer, int32_t capacity)
{
    if (!buffer || capacity <= 0)
        return 0;
    const std::u16string wide = widen(text);
    const int32_t n = std::min<int32_t>(int32_t(wide.size()), capacity - 1);
    std::copy(wide.begin(), wide.begin() + n, buffer);
    buffer[n] = 0;
    return n;
}

// Built byte by byte, so the file's little-endian numbers read the same on any host and at any
// alignment.
uint32_t le32(const uint8_t *p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t le16(const uint8_t *p) { return uint16_t(p[0] | p[1] << 8); }

// The PCM data of a 16 kHz mono 16-bit WAV file, or an error text.
bool loadWav(const std::string &path, std::vector<uint8_t> &pcm, std::string &error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open " + path;
        return false;
    }
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The four bytes between the two tags are the RIFF size, which is not checked; the real file
    // length bounds the walk below.
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(bytes.data() + 8, "WAVE", 4) != 0) {
        error = "not a WAV file: " + path;
        return false;
    }
    bool formatOk = false;
    for (size_t at = 12; at + 8 <= bytes.size();) {
        const uint32_t size = le32(bytes.data() + at + 4);
        const uint8_t *body = bytes.data() + at + 8;
        // A chunk may claim more bytes than the file has, as in a recording cut short; only those
        // present are used.
        const size_t available = std::min<size_t>(size, bytes.size() - at - 8);
        if (std::memcmp(bytes.data() + at, "fmt ", 4) == 0 && available >= 16) {
            // In order: format tag 1 (PCM), one channel, 16000 samples a second, 16 bits a sample.
            formatOk = le16(body) == 1 && le16(body + 2) == 1 && le32(body + 4) == 16000 && le16(body + 14) == 16;
            if (!formatOk) {
                error = "WAV must be 16000 Hz mono 16-bit PCM: " + path;
                return false;
            }
        } else if (std::memcmp(bytes.data() + at, "data", 4) == 0) {
            if (!formatOk) {
                error = "WAV data before its format: " + path;
                return false;
            }
            pcm.assign(body, body + available);
            return true;
        }
        // RIFF pads chunks to an even length: a 3-byte chunk advances 8 + 3 + 1 = 12 bytes.
        at += 8 + size + (size & 1);
    }
    error = "WAV without data: " + path;
    return false;
}

int paCallback(const void *input, void *, unsigned long frames, const PaStreamCallbackTimeInfo *,
               PaStreamCallbackFlags, void *)
{
    State &s = state();
    const auto *bytes = static_cast<const uint8_t *>(input);
    std::lock_guard<std::mutex> guard(s.lock);
    if (bytes)
        s.captured.insert(s.captured.end(), bytes, bytes + frames * 2);
    // A reader that stops polling must not make the buffer grow without end.
    constexpr size_t kMaxBytes = 16000 * 2 * 10;
    // Drops the oldest bytes first. The limit of 320000 bytes is ten seconds at 16 kHz, but only
    // about 3.3 seconds at 48 kHz.
    if (s.captured.size() > kMaxBytes)
        s.captured.erase(s.captured.begin(), s.captured.begin() + (s.captured.size() - kMaxBytes));
    return paContinue;
}

// The input device named exactly `name` (empty: the default input).
PaDeviceIndex findInput(const std::string &name)
{
    // Works only between Pa_Initialize and Pa_Terminate. When several inputs share a name, the
    // lowest index wins.
    if (name.empty())
        return Pa_GetDefaultInputDevice();
    const PaDeviceIndex count = Pa_GetDeviceCount();
    for (PaDeviceIndex i = 0; i < count; ++i) {
        const PaDeviceInfo *info = Pa_GetDeviceInfo(i);
        if (info && info->maxInputChannels > 0 && info->name && name == info->name)
            return i;
    }
    return paNoDevice;
}

// Ends either kind of capture and empties its buffers; diag and rate stay. Does nothing harmful
// when no capture runs, so startCapture calls it first.
void stopLocked(State &s)
{
    if (s.stream) {
        Pa_StopStream(s.stream);
        Pa_CloseStream(s.stream);
        s.stream = nullptr;
    }
    if (s.paInitialised) {
        Pa_Terminate();
        s.paInitialised = false;
    }
    s.captured.clear();
    s.fromFile = false;
    s.file.clear();
    s.fileSent = 0;
    s.totalSent = 0;
}

// The flags only reach the diagnostic text; they do not change the capture.
bool startCapture(const char *exportName, const char16_t *device, int32_t rate, int32_t flags)
{
    State &s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    stopLocked(s);
    const std::string name = narrow(device);
    s.diag = std::string("start: ") + exportName + " rate=" + std::to_string(rate) + " flags=" + std::to_string(flags) +
             " device=" + (name.empty() ? "(default)" : name) + "\n";
    if (rate <= 0) {
        s.diag += "error: bad sample rate\n";
        return false;
    }
    s.rate = rate;
    // An empty variable counts as unset. With a file named, PortAudio is not started and the
    // device name is only reported.
    if (const char *wav = std::getenv("MICGATE_WAV"); wav && *wav) {
        std::string error;
        if (!loadWav(wav, s.file, error)) {
            s.diag += "error: " + error + "\n";
            return false;
        }
        const char *pace = std::getenv("MICGATE_PACE");
        s.fast = pace && std::strcmp(pace, "fast") == 0;
        s.fromFile = true;
        // Taken after the file is loaded, so that loading time is not owed as audio.
        s.started = Clock::now();
        s.diag += std::string("source: wav ") + wav + " (" + std::to_string(s.file.size()) + " bytes, " +
                  (s.fast ? "fast" : "real time") + ")\n";
        return true;
    }
    if (Pa_Initialize() != paNoError) {
        s.diag += "error: audio system unavailable\n";
        return false;
    }
    s.paInitialised = true;
    const PaDeviceIndex index = findInput(name);
    if (index == paNoDevice) {
        s.diag += "error: no such input device\n";
        stopLocked(s);
        return false;
    }
    PaStreamParameters params{};
    params.device = index;
    params.channelCount = 1;
    params.sampleFormat = paInt16;
    params.suggestedLatency = Pa_GetDeviceInfo(index)->defaultLowInputLatency;
    // Asks for 160 frames a callback, 10 ms at 16 kHz.
    const PaError opened = Pa_OpenStream(&s.stream, &params, nullptr, rate, 160, paNoFlag, paCallback, nullptr);
    if (opened != paNoError || Pa_StartStream(s.stream) != paNoError) {
        s.diag += std::string("error: ") + Pa_GetErrorText(opened) + "\n";
        stopLocked(s);
        return false;
    }
    s.diag += std::string("source: ") + Pa_GetDeviceInfo(index)->name + "\n";
    return true;
}

} // namespace

extern "C" {

#ifndef MICGATE_WITHOUT_START_V2
MICGATE_EXPORT bool wasapi_start_v2(const char16_t *device, int32_t sampleRate, int32_t flags)
{
    return startCapture("wasapi_start_v2", device, sampleRate, flags);
}
#endif

MICGATE_EXPORT bool wasapi_start(const char16_t *device, int32_t sampleRate)
{
    return startCapture("wasapi_start", device, sampleRate, 0);
}

MICGATE_EXPORT void wasapi_stop(void)
{
    State &s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    stopLocked(s);
}

// Never waits: returns the bytes written, 0 when nothing is due yet. The count is even, so an odd
// capacity leaves its last byte unused.
MICGATE_EXPORT int32_t wasapi_read(uint8_t *buffer, int32_t capacity)
{
    State &s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    if (!buffer || capacity <= 0)
        return 0;
    if (s.fromFile) {
        uint64_t due = uint64_t(capacity);
        if (!s.fast) {
            const auto us = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - s.started).count();
            // Microseconds to whole samples, then to bytes: 10000 us at 16000 Hz is 160 samples,
            // 320 bytes. If 100 were already sent, 220 are due, or the capacity if that is less.
            const uint64_t byTime = uint64_t(us) * uint64_t(s.rate) / 1000000 * 2;
            due = byTime > s.totalSent ? std::min<uint64_t>(byTime - s.totalSent, uint64_t(capacity)) : 0;
        }
        due &= ~uint64_t(1); // whole samples only
        const size_t fromFile = std::min<size_t>(size_t(due), s.file.size() - s.fileSent);
        std::memcpy(buffer, s.file.data() + s.fileSent, fromFile);
        // Past the end of the file the rest of what is due is zeros, so the stream goes on as
        // silence.
        std::memset(buffer + fromFile, 0, size_t(due) - fromFile);
        s.fileSent += fromFile;
        s.totalSent += due;
        return int32_t(due);
    }
    // An empty queue gives 0, which does not tell a stopped capture from one with no new samples.
    const size_t n = std::min<size_t>(s.captured.size(), size_t(capacity)) & ~size_t(1);
    std::copy(s.captured.begin(), s.captured.begin() + long(n), buffer);
    s.captured.erase(s.captured.begin(), s.captured.begin() + long(n));
    return int32_t(n);
}

MICGATE_EXPORT int32_t wasapi_get_diag(char16_t *buffer, int32_t capacity)
{
    State &s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    return writeText(s.diag.empty() ? std::string("(no capture started)\n") : s.diag, buffer, capacity);
}

// Describes a device without opening a stream or touching State. A WAV source is mentioned, but
// the device is looked up all the same.
MICGATE_EXPORT int32_t wasapi_probe(const char16_t *device, char16_t *buffer, int32_t capacity)
{
    const std::string name = narrow(device);
    std::string report = "probe: " + (name.empty() ? std::string("(default)") : name) + "\n";
    if (const char *wav = std::getenv("MICGATE_WAV"); wav && *wav)
        report += std::string("wav source: ") + wav + "\n";
    // PortAudio counts these calls, so the matching Pa_Terminate below does not end a capture that
    // is running. After a failure no Pa_Terminate is due, hence the early return.
    if (Pa_Initialize() != paNoError) {
        report += "audio system unavailable\n";
        return writeText(report, buffer, capacity);
    }
    const PaDeviceIndex index = findInput(name);
    if (index == paNoDevice) {
        report += "no such input device\n";
    } else {
        const PaDeviceInfo *info = Pa_GetDeviceInfo(index);
        report += std::string("name: ") + info->name + "\nchannels: " + std::to_string(info->maxInputChannels) +
                  "\ndefault rate: " + std::to_string(int(info->defaultSampleRate)) + "\n";
    }
    Pa_Terminate();
    return writeText(report, buffer, capacity);
}

} // extern "C"
