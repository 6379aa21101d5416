palvo_add_test(NAME tst_privacy_pages SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_privacy_pages.cpp TIMEOUT 60)
find_package(SQLite3 REQUIRED)
palvo_add_test(NAME tst_privacy_section SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_privacy_section.cpp
  ${CMAKE_SOURCE_DIR}/tests/core/db/db_test_support.cpp LIBS SQLite::SQLite3 TIMEOUT 120
  ENV "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/palvo-test-bus")
target_include_directories(tst_privacy_section PRIVATE ${CMAKE_SOURCE_DIR}/tests/core/db)
