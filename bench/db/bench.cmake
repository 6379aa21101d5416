find_package(SQLite3 REQUIRED)
palvo_add_bench(NAME bench_db SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_db.cpp LIBS SQLite::SQLite3)
