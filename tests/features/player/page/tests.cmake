palvo_add_test(NAME tst_picture_layout SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_picture_layout.cpp)
palvo_add_test(NAME tst_mpv_video_widget SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_mpv_video_widget.cpp X11 TIMEOUT 120)
