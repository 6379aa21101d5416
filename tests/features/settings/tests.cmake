find_package(SQLite3 REQUIRED)
set(PALVO_SETTINGS_TEST_SUPPORT ${CMAKE_SOURCE_DIR}/tests/core/db/db_test_support.cpp)
foreach(name tst_settings_repository tst_edit_lock_kiosk tst_kid_lock tst_settings_kit)
  palvo_add_test(NAME ${name} SOURCES ${CMAKE_CURRENT_LIST_DIR}/${name}.cpp ${PALVO_SETTINGS_TEST_SUPPORT}
    LIBS SQLite::SQLite3 TIMEOUT 120)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/core/db ${CMAKE_SOURCE_DIR}/tests/core/widgets)
endforeach()
