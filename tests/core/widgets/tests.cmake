palvo_add_test(NAME tst_buttons SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_buttons.cpp)
palvo_add_test(NAME tst_toggles SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_toggles.cpp)
palvo_add_test(NAME tst_surfaces SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_surfaces.cpp)
palvo_add_test(NAME tst_reorderable SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_reorderable.cpp)
