palvo_add_bench(NAME ui_kit_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/ui_kit_bench.cpp)
