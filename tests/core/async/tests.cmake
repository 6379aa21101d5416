palvo_add_test(NAME tst_finished_here SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_finished_here.cpp)
