find_package(SQLite3 REQUIRED)
palvo_add_bench(NAME bench_library_pages SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_library_pages.cpp LIBS SQLite::SQLite3)
palvo_add_bench(NAME bench_page_stalls SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_page_stalls.cpp)
