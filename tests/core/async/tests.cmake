palvo_add_test(NAME tst_finished_here SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_finished_here.cpp)
palvo_add_test(NAME tst_serial_worker SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_serial_worker.cpp)
