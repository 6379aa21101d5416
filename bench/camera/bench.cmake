find_package(SQLite3 REQUIRED)
palvo_add_bench(NAME bench_clip_thumbnail SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_clip_thumbnail.cpp)
palvo_add_bench(NAME bench_standby_preview SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_standby_preview.cpp)
palvo_add_bench(NAME bench_add_chunk SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_add_chunk.cpp LIBS SQLite::SQLite3)
