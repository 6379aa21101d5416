palvo_add_test(NAME tst_scheme_registration SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_scheme_registration.cpp)
palvo_add_test(NAME tst_app_state SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_app_state.cpp)
palvo_add_test(NAME tst_startup_settings SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_startup_settings.cpp ENV PALVO_SERVICE_URL=http://127.0.0.1:9)
palvo_add_test(NAME tst_app_view SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_app_view.cpp ENV PALVO_SERVICE_URL=http://127.0.0.1:9)
palvo_add_test(NAME tst_palvo_root SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_palvo_root.cpp)
palvo_add_test(NAME tst_app_entry SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_app_entry.cpp)
palvo_add_test(NAME tst_app_launch SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_app_launch.cpp
               ${CMAKE_SOURCE_DIR}/tests/host/host_launcher.h ${CMAKE_SOURCE_DIR}/tests/host/host_launcher.cpp TIMEOUT 120)
target_compile_definitions(tst_app_launch PRIVATE
  PALVO_HOST_BINARY="$<TARGET_FILE:palvo>"
  PALVO_FAKE_APP="$<TARGET_FILE:palvo_app>"
  PALVO_REAL_APP="$<TARGET_FILE:palvo_app>")
add_dependencies(tst_app_launch palvo)
palvo_add_test(NAME tst_app_links SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_app_links.cpp LIBS palvo_test_hook
               ENV PALVO_SERVICE_URL=http://127.0.0.1:9 TIMEOUT 120)
palvo_add_test(NAME tst_database_gate SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_database_gate.cpp LIBS SQLite::SQLite3)
palvo_add_test(NAME tst_sync_wiring SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_sync_wiring.cpp TIMEOUT 120
  ENV "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/palvo-test-bus")
palvo_add_test(NAME tst_test_hook_lists SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_test_hook_lists.cpp LIBS palvo_test_hook)
# Read from the build's real files: the program and what it loads, and the hook's library.
palvo_add_test(NAME tst_shipped_program SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_shipped_program.cpp)
target_compile_definitions(tst_shipped_program PRIVATE
  PALVO_HOST_BINARY="$<TARGET_FILE:palvo>" PALVO_TEST_HOOK_LIBRARY="$<TARGET_FILE:palvo_test_hook>")
add_dependencies(tst_shipped_program palvo palvo_web palvo_test_hook)
palvo_add_test(NAME tst_switch_lifetimes SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_switch_lifetimes.cpp
               ENV PALVO_SERVICE_URL=http://127.0.0.1:9 TIMEOUT 120)
