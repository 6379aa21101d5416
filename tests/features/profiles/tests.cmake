find_package(SQLite3 REQUIRED)
palvo_add_test(NAME tst_profile_actions SOURCES ${CMAKE_CURRENT_LIST_DIR}/model/tst_profile_actions.cpp
  ${CMAKE_SOURCE_DIR}/tests/core/db/db_test_support.cpp LIBS SQLite::SQLite3 TIMEOUT 120)
target_include_directories(tst_profile_actions PRIVATE ${CMAKE_SOURCE_DIR}/tests/core/db)
palvo_add_test(NAME tst_profile_selector_page SOURCES ${CMAKE_CURRENT_LIST_DIR}/view/tst_profile_selector_page.cpp
  ${CMAKE_SOURCE_DIR}/tests/core/db/db_test_support.cpp LIBS SQLite::SQLite3 TIMEOUT 120)
target_include_directories(tst_profile_selector_page PRIVATE ${CMAKE_SOURCE_DIR}/tests/core/db)
find_package(SQLite3 REQUIRED)
palvo_add_test(NAME tst_profiles SOURCES ${CMAKE_CURRENT_LIST_DIR}/model/tst_profiles.cpp
  ${CMAKE_SOURCE_DIR}/tests/core/db/db_test_support.cpp LIBS SQLite::SQLite3 TIMEOUT 120)
target_include_directories(tst_profiles PRIVATE ${CMAKE_SOURCE_DIR}/tests/core/db)
