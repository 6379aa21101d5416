palvo_add_bench(NAME bench_sync_views SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_sync_views.cpp LIBS SQLite::SQLite3)
