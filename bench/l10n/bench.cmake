palvo_add_bench(NAME bench_l10n SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_l10n.cpp)
