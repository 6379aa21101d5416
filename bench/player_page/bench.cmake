# bench_picture_transform needs an X server (xvfb-run -a); goal: ratio within 1.5.
palvo_add_bench(NAME bench_picture_transform SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_picture_transform.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/../tests/support/test_clips.cpp)
target_include_directories(bench_picture_transform PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/../tests/support)
target_compile_definitions(bench_picture_transform PRIVATE PALVO_TEST_CLIPS_DEFAULT="${CMAKE_BINARY_DIR}/test-clips")
target_link_libraries(bench_picture_transform PRIVATE Qt6::Test)
# bench_position_reports: goal ratio within 3 (the page against a lone seek bar).
palvo_add_bench(NAME bench_position_reports SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_position_reports.cpp)
target_include_directories(bench_position_reports PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/../tests ${CMAKE_CURRENT_SOURCE_DIR}/../tests/support)
target_link_libraries(bench_position_reports PRIVATE Qt6::Test)
# The whole player page playing, in the real program, against the mpv player at
# the same picture size; its own display and window manager (Xvfb, openbox).
if(TARGET palvo_test_support AND TARGET sync_device)
  pkg_check_modules(PALVO_PAGE_BENCH_XCB REQUIRED IMPORTED_TARGET xcb)
  palvo_add_bench(NAME bench_page_against_mpv
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_page_against_mpv.cpp ${CMAKE_CURRENT_LIST_DIR}/../support/library_home.cpp
            ${CMAKE_SOURCE_DIR}/tests/integration/road_driver.cpp ${CMAKE_SOURCE_DIR}/tests/integration/long_playlist_steps.cpp
    LIBS palvo_test_support PkgConfig::PALVO_PAGE_BENCH_XCB Qt6::Test)
  target_include_directories(bench_page_against_mpv PRIVATE ${CMAKE_SOURCE_DIR}/tests/integration)
  add_dependencies(bench_page_against_mpv palvo-hooked sync_device palvo-service)
endif()
