#pragma once

#include <stdint.h>

#if defined(_WIN32)
#  if defined(TONMILL_BUILDING)
#    define TONMILL_API __declspec(dllexport)
#  else
#    define TONMILL_API __declspec(dllimport)
#  endif
#else
#  define TONMILL_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

// Every call returns at once; a render thread keeps the clicks going. Status 0 is
// success. A call before tonmill_init, a bpm of 0 or a sound code above 4 returns
// non-zero and changes nothing.
//
// Environment read by tonmill_init:
//   TONMILL_OUTPUT=null        render in real time without an audio device
//   TONMILL_CAPTURE_WAV=<file> also write the render (48 kHz mono float WAV)
//   TONMILL_INIT_FAIL=<code>   fail with that code and no error text
TONMILL_API int32_t tonmill_init(void);
TONMILL_API int32_t tonmill_shutdown(void);
TONMILL_API int32_t tonmill_start_metronome(uint32_t bpm, uint8_t sound, float volume);
TONMILL_API int32_t tonmill_stop_metronome(void);
// Tempo and sound changes take effect from the next beat on; the grid keeps going.
TONMILL_API int32_t tonmill_set_metronome_bpm(uint32_t bpm);
TONMILL_API int32_t tonmill_set_metronome_sound(uint8_t sound);
TONMILL_API int32_t tonmill_set_metronome_volume(float volume);
// One click mixed over the metronome.
TONMILL_API int32_t tonmill_play_oneshot(uint8_t sound, float volume);
// The text of the last failure (owned by the library), or null.
TONMILL_API const char *tonmill_last_error(void);

#ifdef __cplusplus
}
#endif
