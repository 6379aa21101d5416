palvo_add_test(NAME tst_snapshot_merge SOURCES ${CMAKE_CURRENT_LIST_DIR}/model/tst_snapshot_merge.cpp
  LIBS palvo_test_db TIMEOUT 60)
palvo_add_test(NAME tst_download_policy SOURCES ${CMAKE_CURRENT_LIST_DIR}/model/tst_download_policy.cpp
  LIBS palvo_test_db TIMEOUT 60)
palvo_add_test(NAME tst_library_repair SOURCES ${CMAKE_CURRENT_LIST_DIR}/model/tst_library_repair.cpp
  LIBS palvo_test_db TIMEOUT 60)
palvo_add_test(NAME tst_sync_engine SOURCES ${CMAKE_CURRENT_LIST_DIR}/model/tst_sync_engine.cpp LIBS palvo_test_db TIMEOUT 180)
palvo_add_test(NAME tst_sync_messages SOURCES ${CMAKE_CURRENT_LIST_DIR}/model/tst_sync_messages.cpp TIMEOUT 180)
palvo_add_test(NAME tst_partial_file SOURCES ${CMAKE_CURRENT_LIST_DIR}/transfers/tst_partial_file.cpp TIMEOUT 120)
palvo_add_test(NAME tst_download SOURCES ${CMAKE_CURRENT_LIST_DIR}/transfers/tst_download.cpp LIBS palvo_test_db TIMEOUT 180)
palvo_add_test(NAME tst_transfer_stages SOURCES ${CMAKE_CURRENT_LIST_DIR}/transfers/tst_transfer_stages.cpp LIBS palvo_test_db TIMEOUT 240)
palvo_add_test(NAME tst_recording_sync SOURCES ${CMAKE_CURRENT_LIST_DIR}/transfers/tst_recording_sync.cpp LIBS palvo_test_db TIMEOUT 180)
palvo_add_test(NAME tst_video_cache_server SOURCES ${CMAKE_CURRENT_LIST_DIR}/transfers/tst_video_cache_server.cpp TIMEOUT 180)
palvo_add_test(NAME tst_streaming SOURCES ${CMAKE_CURRENT_LIST_DIR}/transfers/tst_streaming.cpp LIBS palvo_test_db TIMEOUT 240)
palvo_add_test(NAME tst_sync_devices SOURCES ${CMAKE_CURRENT_LIST_DIR}/model/tst_sync_devices.cpp TIMEOUT 600)
add_dependencies(tst_sync_devices sync_device)
palvo_add_test(NAME tst_two_device_files SOURCES ${CMAKE_CURRENT_LIST_DIR}/transfers/tst_two_device_files.cpp TIMEOUT 300)
add_dependencies(tst_two_device_files sync_device)
palvo_add_test(NAME tst_video_sync_state SOURCES ${CMAKE_CURRENT_LIST_DIR}/model/tst_video_sync_state.cpp
  LIBS palvo_test_db TIMEOUT 60)
palvo_add_test(NAME tst_sync_views SOURCES ${CMAKE_CURRENT_LIST_DIR}/view/tst_sync_views.cpp LIBS palvo_test_db TIMEOUT 60)
palvo_add_test(NAME tst_sync_sheets SOURCES ${CMAKE_CURRENT_LIST_DIR}/view/tst_sync_sheets.cpp LIBS palvo_test_db TIMEOUT 60)
palvo_add_test(NAME tst_fetch_ring SOURCES ${CMAKE_CURRENT_LIST_DIR}/view/tst_fetch_ring.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../player/player_fakes.h LIBS palvo_test_db TIMEOUT 120)
palvo_add_test(NAME tst_idle_tick_rows SOURCES ${CMAKE_CURRENT_LIST_DIR}/transfers/tst_idle_tick_rows.cpp LIBS palvo_test_db TIMEOUT 240)
