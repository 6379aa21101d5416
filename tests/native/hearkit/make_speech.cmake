# Makes the test speech with espeak-ng and sox into OUT (16 kHz mono 16-bit WAV):
# one file per phrase, padded with 0.5 s of silence before and 0.8 s after, the
# diagnostic sequence joined from them, 3 s of silence and of quiet pink noise.
file(MAKE_DIRECTORY ${OUT})
set(phrases "palvo" "stop" "mirror" "start recording" "normal speed" "play" "next" "loop all")
set(sequence "")
foreach(phrase IN LISTS phrases)
  string(REPLACE " " "_" name "${phrase}")
  execute_process(COMMAND espeak-ng -v en-us -s 140 -w ${OUT}/${name}_raw.wav "${phrase}" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "espeak-ng failed on ${phrase}")
  endif()
  execute_process(COMMAND sox ${OUT}/${name}_raw.wav -r 16000 -c 1 -b 16 ${OUT}/${name}.wav pad 0.5 0.8
    RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "sox failed on ${phrase}")
  endif()
  file(REMOVE ${OUT}/${name}_raw.wav)
endforeach()
execute_process(COMMAND sox ${OUT}/palvo.wav ${OUT}/stop.wav ${OUT}/mirror.wav ${OUT}/start_recording.wav
  ${OUT}/normal_speed.wav ${OUT}/sequence.wav RESULT_VARIABLE rc)
execute_process(COMMAND sox -n -r 16000 -c 1 -b 16 ${OUT}/silence.wav trim 0 3 RESULT_VARIABLE rc2)
execute_process(COMMAND sox -n -r 16000 -c 1 -b 16 ${OUT}/pink.wav synth 3 pinknoise vol 0.02 RESULT_VARIABLE rc3)
if(NOT rc EQUAL 0 OR NOT rc2 EQUAL 0 OR NOT rc3 EQUAL 0)
  message(FATAL_ERROR "sox failed")
endif()
