palvo_add_test(NAME tst_settings_page_parts SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_settings_page_parts.cpp TIMEOUT 60)
