palvo_add_test(NAME tst_labels SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_labels.cpp)
target_include_directories(tst_labels PRIVATE ${CMAKE_SOURCE_DIR}/tests)
