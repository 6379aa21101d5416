find_package(SQLite3 REQUIRED)
palvo_add_test(NAME tst_first_use SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_first_use.cpp
  ${CMAKE_SOURCE_DIR}/tests/core/db/db_test_support.cpp LIBS SQLite::SQLite3 TIMEOUT 120)
target_include_directories(tst_first_use PRIVATE ${CMAKE_SOURCE_DIR}/tests/core/db ${CMAKE_SOURCE_DIR}/tests/core/widgets)
