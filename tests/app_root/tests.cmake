palvo_add_test(NAME tst_palvo_root SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_palvo_root.cpp)
