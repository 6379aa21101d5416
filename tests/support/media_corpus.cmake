# The files a family brings, in corpus/ beside the other clips: every kind of
# picture and sound the player meets, phone videos with their turn, broken files
# and odd names. Short and small, so the whole set is made in a few seconds.
# corpus/manifest.tsv lists them for TestClips::corpus(), one line each:
# file, kind (video, audio, broken), the picture as shown (WxH, after the turn),
# the clockwise turn in degrees that shows a video upright.
set(corpus_dir ${PALVO_TEST_CLIPS_DIR}/corpus)
set(corpus_lines)

# One colour per quarter (red top left, green top right, blue bottom left, white
# bottom right), so a shown picture's shape and turn can be read from its pixels.
function(corpus_quarters out size seconds)
  set(${out} "color=c=red:s=${size}:r=25:d=${seconds},drawbox=x=iw/2:y=0:w=iw/2:h=ih/2:color=0x00FF00:t=fill,drawbox=x=0:y=ih/2:w=iw/2:h=ih/2:color=blue:t=fill,drawbox=x=iw/2:y=ih/2:w=iw/2:h=ih/2:color=white:t=fill" PARENT_SCOPE)
endfunction()
corpus_quarters(quarters 320x180 3)
corpus_quarters(tall_quarters 180x320 3)
set(h264 -c:v libx264 -preset ultrafast -pix_fmt yuv420p)

# corpus_clip(file kind shown [TURN degrees] ARGS ffmpeg arguments before the output)
# TURN writes the display matrix a phone writes, onto a copy of the encoded stream.
# ffmpeg's rotate tag on a copied stream counts counter-clockwise.
macro(corpus_clip file kind shown)
  cmake_parse_arguments(cc "" "TURN" "ARGS" ${ARGN})
  set(cc_out "${corpus_dir}/${file}")
  if(cc_TURN)
    math(EXPR cc_tag "360 - ${cc_TURN}")
    add_custom_command(OUTPUT "${cc_out}"
      COMMAND ${CMAKE_COMMAND} -E make_directory ${corpus_dir}
      COMMAND ${ff} ${cc_ARGS} "${cc_out}.unturned.mp4"
      COMMAND ${ff} -i "${cc_out}.unturned.mp4" -c copy -metadata:s:v:0 rotate=${cc_tag} "${cc_out}"
      COMMAND ${CMAKE_COMMAND} -E rm -f "${cc_out}.unturned.mp4"
      VERBATIM)
  else()
    add_custom_command(OUTPUT "${cc_out}"
      COMMAND ${CMAKE_COMMAND} -E make_directory ${corpus_dir}
      COMMAND ${ff} ${cc_ARGS} "${cc_out}"
      VERBATIM)
  endif()
  list(APPEND clips "${cc_out}")
  if(NOT cc_TURN)
    set(cc_TURN 0)
  endif()
  string(APPEND corpus_lines "${file}\t${kind}\t${shown}\t${cc_TURN}\n")
endmacro()

# A picture with a tone, each tone its own pitch so no two files share content.
macro(corpus_video file pitch)
  corpus_clip("${file}" video 320x180 ARGS -f lavfi -i ${quarters} -f lavfi -i sine=f=${pitch}:d=3 ${ARGN})
endmacro()

# Formats.
corpus_video(h264.mp4 400 ${h264} -c:a aac)
corpus_video(h265.mp4 410 -c:v libx265 -preset ultrafast -x265-params log-level=error -tag:v hvc1 -pix_fmt yuv420p -c:a aac)
corpus_video(vp9.webm 420 -c:v libvpx-vp9 -deadline realtime -cpu-used 8 -b:v 200k -c:a libopus)
corpus_video(mpeg2.mpg 430 -c:v mpeg2video -q:v 4 -c:a mp2)
corpus_video(mjpeg.avi 440 -c:v mjpeg -q:v 5 -pix_fmt yuvj420p -c:a pcm_s16le)
corpus_video(prores.mov 450 -c:v prores_ks -profile:v 0 -c:a pcm_s16le)
# AV1 with the first encoder this ffmpeg has; without one the manifest says so.
execute_process(COMMAND ${FFMPEG_PROGRAM} -hide_banner -encoders OUTPUT_VARIABLE ffmpeg_encoders ERROR_QUIET)
if(ffmpeg_encoders MATCHES " libaom-av1 ")
  corpus_video(av1.mkv 460 -c:v libaom-av1 -cpu-used 8 -usage realtime -pix_fmt yuv420p -c:a libopus)
elseif(ffmpeg_encoders MATCHES " libsvtav1 ")
  corpus_video(av1.mkv 460 -c:v libsvtav1 -preset 12 -pix_fmt yuv420p -c:a libopus)
elseif(ffmpeg_encoders MATCHES " librav1e ")
  corpus_video(av1.mkv 460 -c:v librav1e -speed 10 -pix_fmt yuv420p -c:a libopus)
else()
  string(APPEND corpus_lines "av1.mkv\tmissing\tthis ffmpeg has no AV1 encoder (libaom-av1, libsvtav1, librav1e)\t0\n")
endif()
# 5.1 sound under a picture.
corpus_video(surround_5_1.mp4 470 ${h264} -af aformat=channel_layouts=5.1 -c:a aac)
# 30 frames a second for 2 s, then 10.
corpus_clip(variable_rate.mp4 video 320x180 ARGS -f lavfi -i ${quarters} -f lavfi -i sine=f=480:d=3
  -vf "setpts='if(lt(N,50),N/25,2+(N-50)/10)/TB'" -fps_mode vfr ${h264} -c:a aac -shortest)
corpus_clip(no_audio.mp4 video 320x180 ARGS -f lavfi -i ${quarters} ${h264})

# Sound only.
macro(corpus_audio file pitch)
  corpus_clip(${file} audio - ARGS -f lavfi -i sine=f=${pitch}:sample_rate=44100:d=4 ${ARGN})
endmacro()
corpus_audio(tone.mp3 700 -c:a libmp3lame -q:a 4)
corpus_audio(tone.flac 710 -c:a flac)
corpus_audio(tone.ogg 720 -c:a libvorbis)
corpus_audio(tone.opus 730 -c:a libopus)
corpus_audio(tone.wav 740 -c:a pcm_s16le)
corpus_audio(tone.m4a 750 -c:a aac)
corpus_clip(cover_art.mp3 audio - ARGS -f lavfi -i sine=f=760:d=4 -f lavfi -i ${quarters}
  -map 0:a -map 1:v -frames:v 1 -c:a libmp3lame -c:v mjpeg -disposition:v attached_pic -id3v2_version 3)

# Broken under a video's name: nothing, the first part of a file whose index is at
# its end, noise.
set(empty_clip ${corpus_dir}/empty.mp4)
add_custom_command(OUTPUT ${empty_clip}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${corpus_dir}
  COMMAND ${CMAKE_COMMAND} -E rm -f ${empty_clip}
  COMMAND ${CMAKE_COMMAND} -E touch ${empty_clip}
  VERBATIM)
list(APPEND clips ${empty_clip})
string(APPEND corpus_lines "empty.mp4\tbroken\t-\t0\n")
set(truncated_clip ${corpus_dir}/truncated.mp4)
add_custom_command(OUTPUT ${truncated_clip}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${corpus_dir}
  COMMAND ${ff} -f lavfi -i testsrc2=s=320x180:r=25:d=6 ${h264} ${truncated_clip}.whole.mp4
  COMMAND head -c 20000 ${truncated_clip}.whole.mp4 > ${truncated_clip}
  COMMAND ${CMAKE_COMMAND} -E rm -f ${truncated_clip}.whole.mp4
  VERBATIM)
list(APPEND clips ${truncated_clip})
string(APPEND corpus_lines "truncated.mp4\tbroken\t-\t0\n")
corpus_clip(random.mp4 broken - ARGS -f lavfi -i anoisesrc=d=0.5:c=white:a=1:seed=7 -f s16le)

# Odd names.
string(REPEAT "a" 246 long_word)
set(odd_pitch 800)
foreach(name "dance class - week 3.mp4" "ダンス練習 発表会.mp4" "💃 recital 🎶.mp4" "${long_word}.mp4")
  math(EXPR odd_pitch "${odd_pitch} + 10")
  corpus_video("${name}" ${odd_pitch} ${h264} -c:a aac)
endforeach()

# Phones: held upright with no turn, and with the turn their sensor needs, named
# by the clockwise turn that shows the picture upright (a phone's usual portrait
# video turns 90; its matrix reads -90 degrees).
corpus_clip(portrait.mp4 video 180x320 ARGS -f lavfi -i ${tall_quarters} -f lavfi -i sine=f=490:d=3 ${h264} -c:a aac)
foreach(turn 90 180 270)
  if(turn EQUAL 180)
    set(turned_shown 320x180)
  else()
    set(turned_shown 180x320)
  endif()
  math(EXPR turn_pitch "500 + ${turn}")
  corpus_clip(rotate_${turn}.mp4 video ${turned_shown} TURN ${turn}
    ARGS -f lavfi -i ${quarters} -f lavfi -i sine=f=${turn_pitch}:d=3 ${h264} -c:a aac)
endforeach()

file(WRITE ${corpus_dir}/manifest.tsv "${corpus_lines}")
