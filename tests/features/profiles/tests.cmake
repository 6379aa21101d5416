find_package(SQLite3 REQUIRED)
palvo_add_test(NAME tst_profiles SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_profiles.cpp
  ${CMAKE_SOURCE_DIR}/tests/core/db/db_test_support.cpp LIBS SQLite::SQLite3 TIMEOUT 120)
target_include_directories(tst_profiles PRIVATE ${CMAKE_SOURCE_DIR}/tests/core/db)
