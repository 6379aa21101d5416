palvo_add_test(NAME tst_settings_page_parts SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_settings_page_parts.cpp TIMEOUT 60)
find_package(SQLite3 REQUIRED)
palvo_add_test(NAME tst_settings_tiles SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_settings_tiles.cpp
  ${CMAKE_SOURCE_DIR}/tests/core/db/db_test_support.cpp LIBS SQLite::SQLite3 TIMEOUT 120
  ENV "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/palvo-test-bus")
target_include_directories(tst_settings_tiles PRIVATE ${CMAKE_SOURCE_DIR}/tests/core/db)
palvo_add_test(NAME tst_practice_sections SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_practice_sections.cpp
  ${CMAKE_SOURCE_DIR}/tests/core/db/db_test_support.cpp LIBS SQLite::SQLite3 TIMEOUT 120)
target_include_directories(tst_practice_sections PRIVATE ${CMAKE_SOURCE_DIR}/tests/core/db)
palvo_add_test(NAME tst_settings_page SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_settings_page.cpp TIMEOUT 120
  ENV PALVO_SERVICE_URL=http://127.0.0.1:9 "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/palvo-test-bus")
palvo_add_test(NAME tst_general_sections SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_general_sections.cpp TIMEOUT 120
  ENV PALVO_SERVICE_URL=http://127.0.0.1:9 "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/palvo-test-bus")
palvo_add_test(NAME tst_account_card SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_account_card.cpp TIMEOUT 120
  ENV "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/palvo-test-bus")
palvo_add_test(NAME tst_player_sections SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_player_sections.cpp
  ${CMAKE_SOURCE_DIR}/tests/core/db/db_test_support.cpp LIBS SQLite::SQLite3 TIMEOUT 120 ENV TONMILL_OUTPUT=null)
target_include_directories(tst_player_sections PRIVATE ${CMAKE_SOURCE_DIR}/tests/core/db)
add_dependencies(tst_player_sections tonmill)
add_library(micgate_stub SHARED ${CMAKE_CURRENT_LIST_DIR}/micgate_stub.cpp)
add_library(micgate_stub_no_probe SHARED ${CMAKE_CURRENT_LIST_DIR}/micgate_stub.cpp)
target_compile_definitions(micgate_stub_no_probe PRIVATE MICGATE_STUB_NO_PROBE)
palvo_add_test(NAME tst_voice_sections SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_voice_sections.cpp TIMEOUT 120
  ENV PALVO_SERVICE_URL=http://127.0.0.1:9 "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/palvo-test-bus")
add_dependencies(tst_voice_sections micgate_stub micgate_stub_no_probe)
target_compile_definitions(tst_voice_sections PRIVATE
  MICGATE_STUB="$<TARGET_FILE:micgate_stub>" MICGATE_STUB_NO_PROBE="$<TARGET_FILE:micgate_stub_no_probe>")
