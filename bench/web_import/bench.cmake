palvo_add_bench(NAME bench_web_import SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_web_import.cpp)
