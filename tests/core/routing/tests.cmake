palvo_add_test(NAME tst_routes SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_routes.cpp)
