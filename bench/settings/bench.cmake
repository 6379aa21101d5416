palvo_add_bench(NAME settings_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/settings_bench.cpp)
