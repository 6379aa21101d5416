palvo_add_test(NAME tst_metronome_audio SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_metronome_audio.cpp
  ENV TONMILL_OUTPUT=null)
target_compile_definitions(tst_metronome_audio PRIVATE
  TONMILL_PARTIAL_PATH="$<TARGET_FILE:tonmill_partial>")
add_dependencies(tst_metronome_audio tonmill tonmill_partial)
palvo_add_test(NAME tst_player_controller SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_player_controller.cpp
  ${CMAKE_CURRENT_LIST_DIR}/player_fakes.h)
palvo_add_test(NAME tst_ab_pick_controller SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_ab_pick_controller.cpp
  ${CMAKE_CURRENT_LIST_DIR}/player_fakes.h)
palvo_add_test(NAME tst_player_logic SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_player_logic.cpp
  ${CMAKE_CURRENT_LIST_DIR}/player_fakes.h)
palvo_add_test(NAME tst_player_mpv SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_player_mpv.cpp
  ${CMAKE_CURRENT_LIST_DIR}/player_fakes.h TIMEOUT 120)
find_package(SQLite3 REQUIRED)
palvo_add_test(NAME tst_player_store SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_player_store.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../../core/db/db_test_support.cpp ${CMAKE_CURRENT_LIST_DIR}/player_fakes.h
  LIBS SQLite::SQLite3 ENV "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/palvo-test-bus")
