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
