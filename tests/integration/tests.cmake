# The real `palvo` program against the real palvo-service, driven through X input
# events (xdotool) and looked into through the test hook (palvo-hooked).
pkg_check_modules(PALVO_ROAD_XCB REQUIRED IMPORTED_TARGET xcb)
# One road: the real program and service driven through the road driver.
# palvo_add_road(NAME n TIMEOUT s [SOURCES extra...] [LIBS extra...] [DEPENDS extra...])
function(palvo_add_road)
  cmake_parse_arguments(ROAD "" "NAME;TIMEOUT" "SOURCES;LIBS;DEPENDS" ${ARGN})
  palvo_add_test(NAME ${ROAD_NAME} X11 TIMEOUT ${ROAD_TIMEOUT}
    SOURCES ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/${ROAD_NAME}.cpp ${ROAD_SOURCES}
            ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/road_driver.h ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/road_driver.cpp
    LIBS PkgConfig::PALVO_ROAD_XCB ${ROAD_LIBS})
  add_dependencies(${ROAD_NAME} palvo-hooked palvo-service ${ROAD_DEPENDS})
endfunction()
find_package(SQLite3 REQUIRED)

palvo_add_road(NAME tst_main_road TIMEOUT 300 LIBS Qt6::Multimedia)

# Back and out of every screen: page to page and back, the window closed on
# screens other than the library and while the account's file opens.
palvo_add_road(NAME tst_navigation_road TIMEOUT 600 LIBS Qt6::Multimedia SQLite::SQLite3)
# Voice control in a Japanese interface while music reaches the capture library.
palvo_add_road(NAME tst_voice_road TIMEOUT 300 SOURCES ${CMAKE_SOURCE_DIR}/tests/features/voice/sound_clips.h LIBS Qt6::Multimedia DEPENDS micgate hearkit)
target_include_directories(tst_voice_road PRIVATE ${CMAKE_SOURCE_DIR}/tests)
# Profiles, the PIN, the edit lock and kiosk mode through the real program.
palvo_add_road(NAME tst_profiles_road TIMEOUT 300 LIBS Qt6::Multimedia SQLite::SQLite3)
# Two devices of one family: two real programs, each with its own home, against one service.
palvo_add_road(NAME tst_family_road TIMEOUT 600 LIBS SQLite::SQLite3)
# The player page through the real program, in French: the A-B guide and its
# countdown, the rest break's texts, a tapped tempo kept over a restart.
palvo_add_road(NAME tst_player_road TIMEOUT 300 LIBS Qt6::Multimedia SQLite::SQLite3)
# Every kind of file a family brings (the media corpus), added in one pick and
# each opened in the player: formats, phone turns, sound files, broken files, odd names.
palvo_add_road(NAME tst_media_road TIMEOUT 420 LIBS Qt6::Multimedia)
# The library's dialogs and a web import that fails, under a window manager.
palvo_add_road(NAME tst_library_dialogs_road TIMEOUT 300)
# Adds on a full, read-only or missing media folder, and a kill during an add (mounts need root).
palvo_add_road(NAME tst_failed_writes_road TIMEOUT 600 LIBS SQLite::SQLite3)
# Changes refused by a full home disk: said in the family's language, the stored state shown, before and after a restart.
palvo_add_road(NAME tst_refused_changes_road TIMEOUT 600 LIBS SQLite::SQLite3)
palvo_add_road(NAME tst_stall_hook TIMEOUT 180)
# Dialogs under a window manager: closing over them, typing into them at once,
# a link with blanks around it, and the small notices, in English and German.
palvo_add_road(NAME tst_dialogs_road TIMEOUT 600 LIBS Qt6::Multimedia)
# The database error page in the language chosen on the device, not the computer's.
palvo_add_road(NAME tst_database_error_road TIMEOUT 300)
# The look of every screen in every interface language: one ctest entry per table
# and window size, so they run side by side. PALVO_SWEEP_SHOTS keeps a picture of
# every screen; PALVO_SWEEP_FULL adds every table at the smallest window size.
add_executable(tst_look_sweep ${CMAKE_CURRENT_LIST_DIR}/tst_look_sweep.cpp
  ${CMAKE_CURRENT_LIST_DIR}/road_driver.h ${CMAKE_CURRENT_LIST_DIR}/road_driver.cpp)
target_link_libraries(tst_look_sweep PRIVATE palvo_app palvo_test_support Qt6::Test Qt6::Multimedia PkgConfig::PALVO_ROAD_XCB)
set_target_properties(tst_look_sweep PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
target_compile_definitions(tst_look_sweep PRIVATE
  PALVO_SWEEP_OUTPUT="${CMAKE_BINARY_DIR}/test-output/look-sweep"
  PALVO_SAME_AS_ENGLISH="${CMAKE_SOURCE_DIR}/tests/l10n/same_as_english.json")
add_dependencies(tst_look_sweep palvo-hooked palvo-service palvo_web)
set(palvo_sweep_rows "en 1600x1000" "ja 1600x1000" "fr 1600x1000" "de 1600x1000" "es 1600x1000"
  "it 1600x1000" "nl 1600x1000" "pt 1600x1000" "ko 1600x1000" "zh-Hans 1600x1000" "zh-Hant 1600x1000"
  "en 800x600" "ja 800x600" "fr 800x600" "de 800x600"
  "en 1920x1080" "es 1920x1080" "zh-Hans 1920x1080" "en 1920x1080@1.5" "es 1920x1080@1.5" "zh-Hans 1920x1080@1.5")
foreach(row IN LISTS palvo_sweep_rows)
  string(REPLACE " " "_" name "tst_look_sweep_${row}")
  string(REPLACE "@" "_at_" name "${name}")
  add_test(NAME ${name} COMMAND tst_look_sweep "sweep:${row}")
  set_tests_properties(${name} PROPERTIES TIMEOUT 300
    ENVIRONMENT "QT_QPA_PLATFORM=xcb;QTWEBENGINE_DISABLE_SANDBOX=1;QT_LOGGING_RULES=qt.webenginecontext.info=false;PALVO_TEST_CLIPS_DIR=${PALVO_TEST_CLIPS_DIR};${PALVO_SANITIZER_ENV}")
endforeach()
# A family's whole library on its second device: a playlist of 2,000 scrolled,
# played from its end, and edited, through the real program.
palvo_add_road(NAME tst_long_playlist_road TIMEOUT 1800
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/long_playlist_steps.h ${CMAKE_CURRENT_LIST_DIR}/long_playlist_steps.cpp DEPENDS sync_device)
# What the program holds idle on its library page (no web engine, no OpenGL
# driver) and the first video-site video's page after the web library loads.
palvo_add_road(NAME tst_start_libraries_road TIMEOUT 300
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/long_playlist_steps.cpp LIBS SQLite::SQLite3 DEPENDS sync_device)
# An older install's files readable by others, made the user's own by one start.
palvo_add_road(NAME tst_owner_files_road TIMEOUT 300)
# Three devices of one family (sync_device programs) edit at random while the
# service delays each sync request by a seeded random time; one joins and one
# is killed part-way. PALVO_RACE_SEED replays a seed.
palvo_add_test(NAME tst_family_convergence SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_family_convergence.cpp TIMEOUT 600)
add_dependencies(tst_family_convergence sync_device palvo-service)
# Three devices of one family: one joins (its pull and its first push held at
# the service) while another edits; a fourth home joins and is killed between
# its pull and its push.
palvo_add_road(NAME tst_family_join_road TIMEOUT 600)
