palvo_add_test(NAME tst_app_entry SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_app_entry.cpp)
