palvo_add_test(NAME tst_mpv_media_player SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_mpv_media_player.cpp TIMEOUT 120)
