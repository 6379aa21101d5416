# Shared helpers for the sub-trees. Feature folders add their own build steps in a
# `module.cmake` (under app/) or `tests.cmake` (under tests/), which the parent
# includes, so a new folder needs no edit of a shared CMake file.

# palvo_native_library_properties(<target> <output name> <folder>): a run-time loaded C
# library: only its exports visible, no moc, built into the folder the app loads it from.
function(palvo_native_library_properties target output_name output_dir)
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME ${output_name}
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    AUTOMOC OFF
    LIBRARY_OUTPUT_DIRECTORY ${output_dir}
    RUNTIME_OUTPUT_DIRECTORY ${output_dir})
endfunction()

# palvo_add_test(NAME <name> SOURCES <files...> [LIBS <libs...>] [X11] [TIMEOUT <s>] [ENV <k=v...>])
# X11: the test needs a real X server (OpenGL, WebEngine); scripts/test runs ctest under xvfb-run.
function(palvo_add_test)
  cmake_parse_arguments(T "X11" "NAME;TIMEOUT" "SOURCES;LIBS;ENV;LABELS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE palvo_app palvo_test_support Qt6::Test ${T_LIBS})
  set_target_properties(${T_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  # A player page loads the web library for a video-site video.
  add_dependencies(${T_NAME} palvo_web)
  add_test(NAME ${T_NAME} COMMAND ${T_NAME})
  if(T_X11)
    set(platform "QT_QPA_PLATFORM=xcb")
  else()
    set(platform "QT_QPA_PLATFORM=offscreen")
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 180)
  endif()
  # Time-outs only catch hangs; sanitized code and the web engine beside it run
  # several times slower.
  if(PALVO_SANITIZE)
    math(EXPR T_TIMEOUT "${T_TIMEOUT} * 3")
  endif()
  set_tests_properties(${T_NAME} PROPERTIES
    TIMEOUT ${T_TIMEOUT}
    LABELS "${T_LABELS}"
    ENVIRONMENT "${platform};QTWEBENGINE_DISABLE_SANDBOX=1;QT_LOGGING_RULES=qt.webenginecontext.info=false;PALVO_TEST_CLIPS_DIR=${PALVO_TEST_CLIPS_DIR};${T_ENV};${PALVO_SANITIZER_ENV}")
endfunction()

# palvo_add_bench(NAME <name> SOURCES <files...> [LIBS <libs...>])
# Benchmarks are built optimised like the program but without debug information:
# nobody steps through them, and it is a good part of their build time.
function(palvo_add_bench)
  cmake_parse_arguments(B "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${B_NAME} ${B_SOURCES})
  target_link_libraries(${B_NAME} PRIVATE palvo_app benchmark::benchmark ${B_LIBS})
  target_include_directories(${B_NAME} PRIVATE ${CMAKE_SOURCE_DIR}/bench)
  set_target_properties(${B_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
  if(NOT MSVC)
    target_compile_options(${B_NAME} PRIVATE -g0)
  endif()
  # With the tests, ctest runs each benchmark once in its short form, so one that
  # no longer runs fails the suite; the figures are not judged there. Benchmarks
  # draw widgets and video, so they take the tests' X server.
  if(PALVO_BUILD_TESTS)
    add_test(NAME smoke_${B_NAME} COMMAND ${B_NAME} --benchmark_min_time=0.01)
    set_tests_properties(smoke_${B_NAME} PROPERTIES
      TIMEOUT 300
      LABELS bench-smoke
      ENVIRONMENT "QT_QPA_PLATFORM=xcb;PALVO_BENCH_SMOKE=1;QTWEBENGINE_DISABLE_SANDBOX=1;QT_LOGGING_RULES=qt.webenginecontext.info=false;PALVO_TEST_CLIPS_DIR=${CMAKE_BINARY_DIR}/test-clips")
  endif()
endfunction()
