palvo_add_bench(NAME bench_platform SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_platform.cpp)
