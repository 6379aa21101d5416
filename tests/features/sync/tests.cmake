palvo_add_test(NAME tst_snapshot_merge SOURCES ${CMAKE_CURRENT_LIST_DIR}/model/tst_snapshot_merge.cpp
  LIBS palvo_test_db TIMEOUT 60)
palvo_add_test(NAME tst_download_policy SOURCES ${CMAKE_CURRENT_LIST_DIR}/model/tst_download_policy.cpp
  LIBS palvo_test_db TIMEOUT 60)
palvo_add_test(NAME tst_library_repair SOURCES ${CMAKE_CURRENT_LIST_DIR}/model/tst_library_repair.cpp
  LIBS palvo_test_db TIMEOUT 60)
palvo_add_test(NAME tst_sync_engine SOURCES ${CMAKE_CURRENT_LIST_DIR}/model/tst_sync_engine.cpp LIBS palvo_test_db TIMEOUT 180)
palvo_add_test(NAME tst_sync_messages SOURCES ${CMAKE_CURRENT_LIST_DIR}/model/tst_sync_messages.cpp TIMEOUT 180)
palvo_add_test(NAME tst_video_sync_state SOURCES ${CMAKE_CURRENT_LIST_DIR}/model/tst_video_sync_state.cpp
  LIBS palvo_test_db TIMEOUT 60)
palvo_add_test(NAME tst_sync_views SOURCES ${CMAKE_CURRENT_LIST_DIR}/view/tst_sync_views.cpp TIMEOUT 60)
palvo_add_test(NAME tst_sync_sheets SOURCES ${CMAKE_CURRENT_LIST_DIR}/view/tst_sync_sheets.cpp LIBS palvo_test_db TIMEOUT 60)
