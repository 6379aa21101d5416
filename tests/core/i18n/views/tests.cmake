palvo_add_test(NAME tst_language_views SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_language_views.cpp TIMEOUT 60)
