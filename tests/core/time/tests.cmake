palvo_add_test(NAME tst_clock SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_clock.cpp)
palvo_add_test(NAME tst_stall_monitor SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_stall_monitor.cpp)
