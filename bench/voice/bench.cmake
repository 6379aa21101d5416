palvo_add_bench(NAME bench_voice SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_voice.cpp)
