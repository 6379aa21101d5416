palvo_add_test(NAME tst_scope SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_scope.cpp)
