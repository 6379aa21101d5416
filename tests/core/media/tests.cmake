palvo_add_test(NAME tst_mpv_library SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_mpv_library.cpp)
