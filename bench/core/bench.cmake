palvo_add_bench(NAME bench_core SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_core.cpp)
