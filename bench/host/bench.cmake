palvo_add_bench(NAME bench_hand_over SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_hand_over.cpp LIBS palvo_host_core)
