palvo_add_test(NAME tst_starting_page SOURCES ${CMAKE_CURRENT_LIST_DIR}/view/tst_starting_page.cpp)
