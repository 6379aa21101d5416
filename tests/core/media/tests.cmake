palvo_add_test(NAME tst_mpv_library SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_mpv_library.cpp)
palvo_add_test(NAME tst_media_paths SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_media_paths.cpp)
palvo_add_test(NAME tst_mpv_preload SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_mpv_preload.cpp)
