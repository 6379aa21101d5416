palvo_add_bench(NAME bench_voice SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_voice.cpp)

# The keyword library against the bare decoder it wraps.
pkg_check_modules(BENCH_SPHINX REQUIRED pocketsphinx)
palvo_add_bench(NAME bench_kws_push SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_kws_push.cpp
  LIBS ${BENCH_SPHINX_LINK_LIBRARIES} ${CMAKE_DL_LIBS})
foreach(dir IN LISTS BENCH_SPHINX_INCLUDE_DIRS)
  if(EXISTS ${dir})
    target_include_directories(bench_kws_push SYSTEM PRIVATE ${dir})
  endif()
endforeach()
target_compile_definitions(bench_kws_push PRIVATE
  HEARKIT_PATH="$<TARGET_FILE:hearkit>"
  MODEL_PATH="${CMAKE_BINARY_DIR}/generated/assets/kws/kws_ja.onnx")
add_dependencies(bench_kws_push hearkit)

# bench_listening_ui: the UI thread while listening to music against listening to
# silence, the player page and the voice help open (goal: ratio within 1.3).
palvo_add_bench(NAME bench_listening_ui SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_listening_ui.cpp)
target_include_directories(bench_listening_ui PRIVATE ${CMAKE_SOURCE_DIR}/tests ${CMAKE_SOURCE_DIR}/tests/support)
target_link_libraries(bench_listening_ui PRIVATE Qt6::Test)
target_compile_definitions(bench_listening_ui PRIVATE MICGATE_DIR="$<TARGET_FILE_DIR:micgate>")
add_dependencies(bench_listening_ui micgate hearkit)

# bench_recognition: the share of spoken commands heard as themselves and the
# false fires in music, as figures to follow (no goal).
palvo_add_bench(NAME bench_recognition SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_recognition.cpp)
target_include_directories(bench_recognition PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_compile_definitions(bench_recognition PRIVATE MICGATE_DIR="$<TARGET_FILE_DIR:micgate>")
add_dependencies(bench_recognition micgate hearkit)
