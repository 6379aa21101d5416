palvo_add_test(NAME tst_windows_routines SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_windows_routines.cpp)
palvo_add_test(NAME tst_platform_services SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_platform_services.cpp)
palvo_add_test(NAME tst_running_process SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_running_process.cpp TIMEOUT 120)
palvo_add_test(NAME tst_qt_camera SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_qt_camera.cpp TIMEOUT 60)
# The test pictures are drawn with libqrencode.
pkg_check_modules(PALVO_TEST_QRENCODE REQUIRED IMPORTED_TARGET libqrencode)
palvo_add_test(NAME tst_qr_scanner SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_qr_scanner.cpp LIBS PkgConfig::PALVO_TEST_QRENCODE)
palvo_add_test(NAME tst_qt_audio_recorder SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_qt_audio_recorder.cpp TIMEOUT 120)
# Closes sent as a window manager sends them (the roads' display connection), so
# the window service is tried on X11.
pkg_check_modules(PALVO_TEST_XCB REQUIRED IMPORTED_TARGET xcb)
palvo_add_test(NAME tst_window_service X11 SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_window_service.cpp
  ${CMAKE_SOURCE_DIR}/tests/integration/road_driver.h ${CMAKE_SOURCE_DIR}/tests/integration/road_driver.cpp
  LIBS PkgConfig::PALVO_TEST_XCB Qt6::Multimedia)
target_include_directories(tst_window_service PRIVATE ${CMAKE_SOURCE_DIR}/tests/integration)
palvo_add_test(NAME tst_owner_only_files SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_owner_only_files.cpp)
