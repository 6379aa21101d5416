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
