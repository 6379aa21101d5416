palvo_add_test(NAME tst_i18n SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_i18n.cpp)
