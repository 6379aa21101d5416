palvo_add_test(NAME tst_privacy_pages SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_privacy_pages.cpp TIMEOUT 60)
