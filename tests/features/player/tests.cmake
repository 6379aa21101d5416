palvo_add_test(NAME tst_picture_layout SOURCES ${CMAKE_CURRENT_LIST_DIR}/view/tst_picture_layout.cpp)
palvo_add_test(NAME tst_mpv_video_widget SOURCES ${CMAKE_CURRENT_LIST_DIR}/view/tst_mpv_video_widget.cpp X11 TIMEOUT 120)
# The plain copy again on a screen at 1.5x, where whole points are not whole pixels.
add_test(NAME tst_mpv_video_widget_scaled COMMAND tst_mpv_video_widget framesAreCopiedOnWholePixels)
get_test_property(tst_mpv_video_widget ENVIRONMENT palvo_video_widget_env)
set_tests_properties(tst_mpv_video_widget_scaled PROPERTIES TIMEOUT 120
  ENVIRONMENT "${palvo_video_widget_env};QT_SCALE_FACTOR=1.5")
palvo_add_test(NAME tst_youtube_embed_view SOURCES ${CMAKE_CURRENT_LIST_DIR}/view/tst_youtube_embed_view.cpp
  ${CMAKE_CURRENT_LIST_DIR}/player_fakes.h LIBS palvo_web X11 TIMEOUT 180 ENV QTWEBENGINE_CHROMIUM_FLAGS=--disable-gpu)
palvo_add_test(NAME tst_video_site_view SOURCES ${CMAKE_CURRENT_LIST_DIR}/view/tst_video_site_view.cpp
  ${CMAKE_CURRENT_LIST_DIR}/player_fakes.h X11 TIMEOUT 180 ENV QTWEBENGINE_CHROMIUM_FLAGS=--disable-gpu)
palvo_add_test(NAME tst_seek_and_speed SOURCES ${CMAKE_CURRENT_LIST_DIR}/view/tst_seek_and_speed.cpp)
palvo_add_test(NAME tst_player_overlays SOURCES ${CMAKE_CURRENT_LIST_DIR}/view/tst_player_overlays.cpp)
palvo_add_test(NAME tst_picture_area SOURCES ${CMAKE_CURRENT_LIST_DIR}/view/tst_picture_area.cpp
  ${CMAKE_CURRENT_LIST_DIR}/player_fakes.h)
palvo_add_test(NAME tst_controls_logic SOURCES ${CMAKE_CURRENT_LIST_DIR}/view/tst_controls_logic.cpp)
palvo_add_test(NAME tst_page_layout SOURCES ${CMAKE_CURRENT_LIST_DIR}/view/tst_page_layout.cpp)
palvo_add_test(NAME tst_controls_bar SOURCES ${CMAKE_CURRENT_LIST_DIR}/view/tst_controls_bar.cpp
  ${CMAKE_CURRENT_LIST_DIR}/player_fakes.h)
palvo_add_test(NAME tst_fetch_and_hints SOURCES ${CMAKE_CURRENT_LIST_DIR}/view/tst_fetch_and_hints.cpp
  ${CMAKE_CURRENT_LIST_DIR}/player_fakes.h)
find_package(SQLite3 REQUIRED)
foreach(entry view/tst_queue_panel model/tst_notes_by_video view/tst_notes_panel)
  get_filename_component(name ${entry} NAME)
  palvo_add_test(NAME ${name} SOURCES ${CMAKE_CURRENT_LIST_DIR}/${entry}.cpp ${CMAKE_CURRENT_LIST_DIR}/player_fakes.h
    LIBS palvo_test_db TIMEOUT 120)
endforeach()
# The page's tests share one rig; the views' look is checked apart from its behaviour.
foreach(name tst_player_page tst_player_page_views)
  palvo_add_test(NAME ${name} SOURCES ${CMAKE_CURRENT_LIST_DIR}/view/${name}.cpp
    ${CMAKE_CURRENT_LIST_DIR}/view/player_page_rig.h ${CMAKE_CURRENT_LIST_DIR}/player_fakes.h
    LIBS palvo_test_db TIMEOUT 120 ENV "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/palvo-test-bus")
endforeach()
target_compile_definitions(tst_player_page_views PRIVATE PALVO_SAME_AS_ENGLISH="${CMAKE_SOURCE_DIR}/tests/l10n/same_as_english.json")
palvo_add_test(NAME tst_player_route SOURCES ${CMAKE_CURRENT_LIST_DIR}/view/tst_player_route.cpp
  ${CMAKE_CURRENT_LIST_DIR}/player_fakes.h
  LIBS palvo_test_db TIMEOUT 120 ENV "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/palvo-test-bus")
palvo_add_test(NAME tst_player_controller SOURCES ${CMAKE_CURRENT_LIST_DIR}/model/tst_player_controller.cpp
  ${CMAKE_CURRENT_LIST_DIR}/player_fakes.h)
palvo_add_test(NAME tst_ab_pick_controller SOURCES ${CMAKE_CURRENT_LIST_DIR}/model/tst_ab_pick_controller.cpp
  ${CMAKE_CURRENT_LIST_DIR}/player_fakes.h)
palvo_add_test(NAME tst_player_logic SOURCES ${CMAKE_CURRENT_LIST_DIR}/model/tst_player_logic.cpp
  ${CMAKE_CURRENT_LIST_DIR}/player_fakes.h)
palvo_add_test(NAME tst_player_mpv SOURCES ${CMAKE_CURRENT_LIST_DIR}/model/tst_player_mpv.cpp
  ${CMAKE_CURRENT_LIST_DIR}/player_fakes.h TIMEOUT 120)
find_package(SQLite3 REQUIRED)
palvo_add_test(NAME tst_player_store SOURCES ${CMAKE_CURRENT_LIST_DIR}/model/tst_player_store.cpp
  ${CMAKE_CURRENT_LIST_DIR}/player_fakes.h
  LIBS palvo_test_db ENV "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/palvo-test-bus")
palvo_add_test(NAME tst_play_queue SOURCES ${CMAKE_CURRENT_LIST_DIR}/model/tst_play_queue.cpp)
palvo_add_test(NAME tst_rest_and_ab SOURCES ${CMAKE_CURRENT_LIST_DIR}/model/tst_rest_and_ab.cpp)
palvo_add_test(NAME tst_player_page_rules SOURCES ${CMAKE_CURRENT_LIST_DIR}/model/tst_player_page_rules.cpp)
palvo_add_test(NAME tst_video_site_player SOURCES ${CMAKE_CURRENT_LIST_DIR}/model/tst_video_site_player.cpp)
palvo_add_test(NAME tst_cloud_open SOURCES ${CMAKE_CURRENT_LIST_DIR}/model/tst_cloud_open.cpp ${CMAKE_CURRENT_LIST_DIR}/player_fakes.h)
palvo_add_test(NAME tst_player_persistence SOURCES ${CMAKE_CURRENT_LIST_DIR}/model/tst_player_persistence.cpp ${CMAKE_CURRENT_LIST_DIR}/player_fakes.h)
palvo_add_test(NAME tst_player_refused_writes SOURCES ${CMAKE_CURRENT_LIST_DIR}/model/tst_player_refused_writes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/player_fakes.h)
palvo_add_test(NAME tst_session_loader SOURCES ${CMAKE_CURRENT_LIST_DIR}/model/tst_session_loader.cpp ${CMAKE_CURRENT_LIST_DIR}/player_fakes.h)
palvo_add_test(NAME tst_entry_opener SOURCES ${CMAKE_CURRENT_LIST_DIR}/model/tst_entry_opener.cpp ${CMAKE_CURRENT_LIST_DIR}/player_fakes.h)
palvo_add_test(NAME tst_player_engines SOURCES ${CMAKE_CURRENT_LIST_DIR}/model/tst_player_engines.cpp ${CMAKE_CURRENT_LIST_DIR}/player_fakes.h)
palvo_add_test(NAME tst_player_metronome SOURCES ${CMAKE_CURRENT_LIST_DIR}/model/tst_player_metronome.cpp ${CMAKE_CURRENT_LIST_DIR}/player_fakes.h)
palvo_add_test(NAME tst_voice_command_handler SOURCES ${CMAKE_CURRENT_LIST_DIR}/model/tst_voice_command_handler.cpp
  ${CMAKE_CURRENT_LIST_DIR}/player_fakes.h)
palvo_add_test(NAME tst_metronome_views SOURCES ${CMAKE_CURRENT_LIST_DIR}/view/tst_metronome_views.cpp
  ${CMAKE_CURRENT_LIST_DIR}/player_fakes.h LIBS palvo_test_db ENV "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/palvo-test-bus")
