palvo_add_test(NAME tst_clock SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_clock.cpp)
