# Stand-ins for the capture library, with and without its probe function.
add_library(micgate_stub SHARED ${CMAKE_CURRENT_LIST_DIR}/micgate_stub.cpp)
add_library(micgate_stub_no_probe SHARED ${CMAKE_CURRENT_LIST_DIR}/micgate_stub.cpp)
target_compile_definitions(micgate_stub_no_probe PRIVATE MICGATE_STUB_NO_PROBE)

palvo_add_test(NAME tst_kws_backend SOURCES ${CMAKE_CURRENT_LIST_DIR}/model/tst_kws_backend.cpp)
palvo_add_test(NAME tst_voice_recognizer SOURCES ${CMAKE_CURRENT_LIST_DIR}/model/tst_voice_recognizer.cpp TIMEOUT 120)
target_include_directories(tst_voice_recognizer PRIVATE ${CMAKE_SOURCE_DIR}/tests/shell)
palvo_add_test(NAME tst_voice_commands SOURCES ${CMAKE_CURRENT_LIST_DIR}/model/tst_voice_commands.cpp)
palvo_add_test(NAME tst_wake_attention SOURCES ${CMAKE_CURRENT_LIST_DIR}/model/tst_wake_attention.cpp)
palvo_add_test(NAME tst_voice_overlays SOURCES ${CMAKE_CURRENT_LIST_DIR}/view/tst_voice_overlays.cpp)
palvo_add_test(NAME tst_voice_help SOURCES ${CMAKE_CURRENT_LIST_DIR}/view/tst_voice_help.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sound_clips.h TIMEOUT 240 ENV PALVO_SERVICE_URL=http://127.0.0.1:9)
# The help listens through the program's own capture and keyword libraries.
target_compile_definitions(tst_voice_help PRIVATE MICGATE_DIR="$<TARGET_FILE_DIR:micgate>")
add_dependencies(tst_voice_help micgate hearkit)
palvo_add_test(NAME tst_voice_command_tip SOURCES ${CMAKE_CURRENT_LIST_DIR}/view/tst_voice_command_tip.cpp)
