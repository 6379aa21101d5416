palvo_add_test(NAME tst_network_cost SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_network_cost.cpp)
