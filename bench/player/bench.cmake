palvo_add_bench(NAME bench_beat_grid SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_beat_grid.cpp)
palvo_add_bench(NAME bench_ab_return SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_ab_return.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/../tests/support/test_clips.cpp)
target_include_directories(bench_ab_return PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/../tests/support
  ${CMAKE_CURRENT_SOURCE_DIR}/../tests/features/player)
target_compile_definitions(bench_ab_return PRIVATE PALVO_TEST_CLIPS_DEFAULT="${CMAKE_BINARY_DIR}/test-clips")
target_link_libraries(bench_ab_return PRIVATE Qt6::Test)
palvo_add_bench(NAME bench_software_picture SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_software_picture.cpp)
target_link_libraries(bench_software_picture PRIVATE Qt6::Test)
