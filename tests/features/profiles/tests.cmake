find_package(SQLite3 REQUIRED)
palvo_add_test(NAME tst_profile_actions SOURCES ${CMAKE_CURRENT_LIST_DIR}/model/tst_profile_actions.cpp
  LIBS palvo_test_db TIMEOUT 120)
palvo_add_test(NAME tst_profile_selector_page SOURCES ${CMAKE_CURRENT_LIST_DIR}/view/tst_profile_selector_page.cpp
  LIBS palvo_test_db TIMEOUT 120)
find_package(SQLite3 REQUIRED)
palvo_add_test(NAME tst_profiles SOURCES ${CMAKE_CURRENT_LIST_DIR}/model/tst_profiles.cpp
  LIBS palvo_test_db TIMEOUT 120)
