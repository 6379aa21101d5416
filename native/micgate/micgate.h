// libmicgate: microphone capture handed out as 16-bit mono PCM, polled by the
// caller. A C interface; text is zero-terminated UTF-16, truth values one byte.
#pragma once

#include <stdint.h>

#if defined(_WIN32)
#define MICGATE_EXPORT __declspec(dllexport)
#else
#define MICGATE_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

// Starts capture on the input whose name is `device` exactly (null or empty: the
// default input). Flags: 1 communications mode, 2 echo cancellation (recorded;
// this build has neither). True when capture runs. Any running capture ends first.
MICGATE_EXPORT bool wasapi_start_v2(const char16_t *device, int32_t sampleRate, int32_t flags);
MICGATE_EXPORT bool wasapi_start(const char16_t *device, int32_t sampleRate);
MICGATE_EXPORT void wasapi_stop(void);
// Copies up to `capacity` captured bytes not read yet; never blocks.
MICGATE_EXPORT int32_t wasapi_read(uint8_t *buffer, int32_t capacity);
// The log of the last start, zero-terminated and cut to the buffer.
MICGATE_EXPORT int32_t wasapi_get_diag(char16_t *buffer, int32_t capacity);
// A report on the device (null or empty: the default input).
MICGATE_EXPORT int32_t wasapi_probe(const char16_t *device, char16_t *buffer, int32_t capacity);

#ifdef __cplusplus
}
#endif
