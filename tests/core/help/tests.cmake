palvo_add_test(NAME tst_help SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_help.cpp)
