# The Windows host sources, cross-compiled with MinGW-w64 and their self-test
# run under wine (needs the X display that scripts/test provides).
find_program(PALVO_MINGW_CXX x86_64-w64-mingw32-g++)
find_program(PALVO_WINE wine)
find_program(PALVO_WINESERVER wineserver)
if(NOT PALVO_MINGW_CXX OR NOT PALVO_WINE OR NOT PALVO_WINESERVER)
  message(WARNING "mingw-w64 or wine missing (scripts/install-deps --test): the Windows host self-test is not built")
  return()
endif()

include(ExternalProject)
set(PALVO_WIN32_BUILD ${CMAKE_BINARY_DIR}/win32)
ExternalProject_Add(palvo_win32
  SOURCE_DIR ${CMAKE_SOURCE_DIR}/host/win32
  BINARY_DIR ${PALVO_WIN32_BUILD}
  CMAKE_ARGS
    -DCMAKE_TOOLCHAIN_FILE=${CMAKE_SOURCE_DIR}/host/win32/mingw-toolchain.cmake
    -DCMAKE_BUILD_TYPE=RelWithDebInfo
    -DPALVO_WIN32_SELFTEST=${CMAKE_CURRENT_LIST_DIR}/selftest.cpp
  BUILD_ALWAYS ON
  INSTALL_COMMAND ""
  BUILD_BYPRODUCTS ${PALVO_WIN32_BUILD}/palvo_win32_selftest.exe)

# wineserver -w: nothing of wine stays running after the test.
add_test(NAME tst_host_win32
  COMMAND sh -c "\"$0\" \"$1\"; rc=$?; \"$2\" -w; exit $rc"
          ${PALVO_WINE} ${PALVO_WIN32_BUILD}/palvo_win32_selftest.exe ${PALVO_WINESERVER})
set_tests_properties(tst_host_win32 PROPERTIES
  TIMEOUT 300
  ENVIRONMENT "WINEPREFIX=${CMAKE_BINARY_DIR}/wine-prefix;WINEDEBUG=-all;WINEDLLOVERRIDES=mscoree,mshtml=")
