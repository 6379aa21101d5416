find_package(SQLite3 REQUIRED)
palvo_add_test(NAME tst_first_use SOURCES ${CMAKE_CURRENT_LIST_DIR}/view/tst_first_use.cpp
  LIBS palvo_test_db TIMEOUT 120)
target_include_directories(tst_first_use PRIVATE ${CMAKE_SOURCE_DIR}/tests/core/widgets)
palvo_add_test(NAME tst_settings_page_parts SOURCES ${CMAKE_CURRENT_LIST_DIR}/view/tst_settings_page_parts.cpp TIMEOUT 60)
find_package(SQLite3 REQUIRED)
palvo_add_test(NAME tst_settings_tiles SOURCES ${CMAKE_CURRENT_LIST_DIR}/view/tst_settings_tiles.cpp
  LIBS palvo_test_db TIMEOUT 120
  ENV "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/palvo-test-bus")
palvo_add_test(NAME tst_practice_sections SOURCES ${CMAKE_CURRENT_LIST_DIR}/view/tst_practice_sections.cpp
  LIBS palvo_test_db TIMEOUT 120)
palvo_add_test(NAME tst_settings_page SOURCES ${CMAKE_CURRENT_LIST_DIR}/view/tst_settings_page.cpp TIMEOUT 120
  ENV PALVO_SERVICE_URL=http://127.0.0.1:9 "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/palvo-test-bus")
palvo_add_test(NAME tst_general_sections SOURCES ${CMAKE_CURRENT_LIST_DIR}/view/tst_general_sections.cpp TIMEOUT 120
  ENV PALVO_SERVICE_URL=http://127.0.0.1:9 "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/palvo-test-bus")
palvo_add_test(NAME tst_account_card SOURCES ${CMAKE_CURRENT_LIST_DIR}/view/tst_account_card.cpp TIMEOUT 120
  ENV "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/palvo-test-bus")
palvo_add_test(NAME tst_player_sections SOURCES ${CMAKE_CURRENT_LIST_DIR}/view/tst_player_sections.cpp
  LIBS palvo_test_db TIMEOUT 120 ENV TONMILL_OUTPUT=null)
add_dependencies(tst_player_sections tonmill)
palvo_add_test(NAME tst_voice_sections SOURCES ${CMAKE_CURRENT_LIST_DIR}/view/tst_voice_sections.cpp TIMEOUT 120
  ENV PALVO_SERVICE_URL=http://127.0.0.1:9 "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/palvo-test-bus")
add_dependencies(tst_voice_sections micgate_stub micgate_stub_no_probe)
target_compile_definitions(tst_voice_sections PRIVATE
  MICGATE_STUB="$<TARGET_FILE:micgate_stub>" MICGATE_STUB_NO_PROBE="$<TARGET_FILE:micgate_stub_no_probe>")
find_package(SQLite3 REQUIRED)
foreach(entry model/tst_settings_repository model/tst_edit_lock_kiosk view/tst_kid_lock view/tst_settings_kit)
  get_filename_component(name ${entry} NAME)
  palvo_add_test(NAME ${name} SOURCES ${CMAKE_CURRENT_LIST_DIR}/${entry}.cpp LIBS palvo_test_db TIMEOUT 120)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/core/widgets)
endforeach()
find_package(SQLite3 REQUIRED)
palvo_add_test(NAME tst_privacy_section SOURCES ${CMAKE_CURRENT_LIST_DIR}/view/tst_privacy_section.cpp
  LIBS palvo_test_db TIMEOUT 120
  ENV "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/palvo-test-bus")
palvo_add_test(NAME tst_settings_cards SOURCES ${CMAKE_CURRENT_LIST_DIR}/view/tst_settings_cards.cpp TIMEOUT 60)
palvo_add_test(NAME tst_gate_layout X11 SOURCES ${CMAKE_CURRENT_LIST_DIR}/view/tst_gate_layout.cpp TIMEOUT 60)
palvo_add_test(NAME tst_camera_listing SOURCES ${CMAKE_CURRENT_LIST_DIR}/view/tst_camera_listing.cpp
  LIBS palvo_test_db TIMEOUT 60)
