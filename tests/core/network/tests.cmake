palvo_add_test(NAME tst_network_cost SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_network_cost.cpp)
palvo_add_test(NAME tst_request_coordinator SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_request_coordinator.cpp)
palvo_add_test(NAME tst_palvo_api_client SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_palvo_api_client.cpp TIMEOUT 120)
palvo_add_test(NAME tst_checked_download SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_checked_download.cpp TIMEOUT 60)
