palvo_add_test(NAME tst_motion SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_motion.cpp)
palvo_add_test(NAME tst_celebration SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_celebration.cpp)
