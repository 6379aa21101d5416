find_package(SQLite3 REQUIRED)
palvo_add_bench(NAME bench_teacher SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_teacher.cpp LIBS SQLite::SQLite3)
