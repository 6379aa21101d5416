# Shared helpers for the sub-trees. Feature folders add their own build steps in a
# `module.cmake` (under app/) or `tests.cmake` (under tests/), which the parent
# includes, so a new folder needs no edit of a shared CMake file.

# Precompiled headers: the standard and Qt headers that most files read, parsed
# once per target instead of once per file. GCC takes a .gch only when every
# macro it was built with is defined the same way in the file that uses it;
# -Winvalid-pch says so when it refuses one (the file then builds, only slower).
set(PALVO_PCH_HEADERS
  <algorithm> <functional> <map> <memory> <optional> <utility> <variant> <vector>
  <QByteArray> <QDateTime> <QDir> <QFile> <QFileInfo> <QFuture> <QHash> <QJsonArray>
  <QJsonDocument> <QJsonObject> <QList> <QObject> <QPointer> <QString> <QStringList>
  <QTimer> <QUrl> <QVariant>
  <QColor> <QImage> <QMouseEvent> <QPainter> <QPixmap>
  <QBoxLayout> <QLabel> <QPushButton> <QWidget>)

# (CMake adds -Winvalid-pch itself.)
function(palvo_pch_options target)
  # ccache hashes the .gch in its preprocessor mode only when the output names it.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_LAUNCHER MATCHES "ccache")
    target_compile_options(${target} PRIVATE -fpch-preprocess)
  endif()
endfunction()

# palvo_precompile(<target>): the target builds its own precompiled header.
function(palvo_precompile target)
  target_precompile_headers(${target} PRIVATE ${PALVO_PCH_HEADERS})
  palvo_pch_options(${target})
  get_target_property(bin_dir ${target} BINARY_DIR)
  set_source_files_properties(${bin_dir}/CMakeFiles/${target}.dir/cmake_pch.hxx
    TARGET_DIRECTORY ${target} PROPERTIES SKIP_AUTOGEN ON)
endfunction()

# One precompiled header for every test and benchmark, built once with the
# application library's usage requirements, which all of them link. It holds
# no QtTest header: QtTest's macros carry each target's own folder, which would
# make the header unusable by all but one folder.
function(palvo_add_shared_pch)
  set(anchor ${CMAKE_BINARY_DIR}/palvo_shared_pch.cpp)
  file(CONFIGURE OUTPUT ${anchor} CONTENT "// The precompiled header of the tests and benchmarks is built with this target.\n")
  add_library(palvo_shared_pch OBJECT ${anchor})
  set_target_properties(palvo_shared_pch PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
  target_link_libraries(palvo_shared_pch PRIVATE palvo_app)
  palvo_precompile(palvo_shared_pch)
endfunction()

# palvo_use_shared_pch(<target>): the target's files start from the shared header.
# Its moc collection file is empty when every moc output is included by a source;
# loading the header there would cost more than the file itself.
function(palvo_use_shared_pch target)
  target_precompile_headers(${target} REUSE_FROM palvo_shared_pch)
  palvo_pch_options(${target})
  # CMake writes the header only when it generates the owner's folder; a target
  # in another folder must be told it is generated, or the first configure fails.
  # Nor is it moc's: running moc over the toolkit's headers cost each target a second.
  set_source_files_properties(${CMAKE_BINARY_DIR}/CMakeFiles/palvo_shared_pch.dir/cmake_pch.hxx
    TARGET_DIRECTORY ${target} PROPERTIES GENERATED ON SKIP_AUTOGEN ON)
  get_target_property(bin_dir ${target} BINARY_DIR)
  set_source_files_properties(${bin_dir}/${target}_autogen/mocs_compilation.cpp
    TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
endfunction()

# palvo_add_test(NAME <name> SOURCES <files...> [LIBS <libs...>] [X11] [TIMEOUT <s>] [ENV <k=v...>])
# X11: the test needs a real X server (OpenGL, WebEngine); scripts/test runs ctest under xvfb-run.
function(palvo_add_test)
  cmake_parse_arguments(T "X11" "NAME;TIMEOUT" "SOURCES;LIBS;ENV;LABELS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE palvo_app palvo_test_support Qt6::Test ${T_LIBS})
  set_target_properties(${T_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  palvo_use_shared_pch(${T_NAME})
  add_test(NAME ${T_NAME} COMMAND ${T_NAME})
  if(T_X11)
    set(platform "QT_QPA_PLATFORM=xcb")
  else()
    set(platform "QT_QPA_PLATFORM=offscreen")
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 180)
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
  palvo_use_shared_pch(${B_NAME})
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
