palvo_add_test(NAME tst_update_manifest SOURCES ${CMAKE_CURRENT_LIST_DIR}/model/tst_update_manifest.cpp TIMEOUT 60)
palvo_add_test(NAME tst_update_download SOURCES ${CMAKE_CURRENT_LIST_DIR}/model/tst_update_download.cpp TIMEOUT 120)
target_include_directories(tst_update_download PRIVATE ${CMAKE_SOURCE_DIR}/tests/core/widgets)
find_package(SQLite3 REQUIRED)
palvo_add_test(NAME tst_update_check SOURCES ${CMAKE_CURRENT_LIST_DIR}/model/tst_update_check.cpp
  LIBS palvo_test_db TIMEOUT 120)
target_include_directories(tst_update_check PRIVATE ${CMAKE_SOURCE_DIR}/tests/core/widgets)
palvo_add_test(NAME tst_update_dialog SOURCES ${CMAKE_CURRENT_LIST_DIR}/view/tst_update_dialog.cpp TIMEOUT 120)
target_include_directories(tst_update_dialog PRIVATE ${CMAKE_SOURCE_DIR}/tests/core/widgets)
