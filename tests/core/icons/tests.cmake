palvo_add_test(NAME tst_icons SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_icons.cpp)
palvo_add_test(NAME tst_wells SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_wells.cpp)
