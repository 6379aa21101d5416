find_package(SQLite3 REQUIRED)
palvo_add_test(NAME tst_library_pages
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/view/tst_library_pages.cpp ${CMAKE_CURRENT_LIST_DIR}/view/pages_world.h
  LIBS palvo_test_db TIMEOUT 120)
palvo_add_test(NAME tst_page_write_failures
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/view/tst_page_write_failures.cpp ${CMAKE_CURRENT_LIST_DIR}/view/pages_world.h
  LIBS palvo_test_db TIMEOUT 120)
palvo_add_test(NAME tst_playlist_pages
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/view/tst_playlist_pages.cpp ${CMAKE_CURRENT_LIST_DIR}/view/pages_world.h
  LIBS palvo_test_db TIMEOUT 120)
palvo_add_test(NAME tst_library_routes SOURCES ${CMAKE_CURRENT_LIST_DIR}/view/tst_library_routes.cpp TIMEOUT 60)
palvo_add_test(NAME tst_content_hash SOURCES ${CMAKE_CURRENT_LIST_DIR}/model/tst_content_hash.cpp TIMEOUT 60)
foreach(entry model/tst_library_repository model/tst_failed_writes model/tst_thumbnail_queue model/tst_library_providers
              model/tst_playlist_rows_handed model/tst_video_site
              view/tst_library_widgets)
  get_filename_component(name ${entry} NAME)
  palvo_add_test(NAME ${name} SOURCES ${CMAKE_CURRENT_LIST_DIR}/${entry}.cpp ${CMAKE_CURRENT_LIST_DIR}/library_test_support.h
    LIBS palvo_test_db TIMEOUT 120)
endforeach()
palvo_add_test(NAME tst_video_rows_in_place
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/view/tst_video_rows_in_place.cpp ${CMAKE_CURRENT_LIST_DIR}/view/pages_world.h
  LIBS palvo_test_db TIMEOUT 180)
palvo_add_test(NAME tst_video_list
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/view/tst_video_list.cpp ${CMAKE_CURRENT_LIST_DIR}/view/pages_world.h
  LIBS palvo_test_db TIMEOUT 180)
palvo_add_test(NAME tst_long_titles
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/view/tst_long_titles.cpp ${CMAKE_CURRENT_LIST_DIR}/view/pages_world.h
  LIBS palvo_test_db TIMEOUT 120)
