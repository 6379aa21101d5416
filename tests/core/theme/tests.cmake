palvo_add_test(NAME tst_theme SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_theme.cpp)
