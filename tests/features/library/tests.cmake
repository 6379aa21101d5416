find_package(SQLite3 REQUIRED)
palvo_add_test(NAME tst_library_pages
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/view/tst_library_pages.cpp ${CMAKE_CURRENT_LIST_DIR}/view/pages_world.h
          ${CMAKE_SOURCE_DIR}/tests/core/db/db_test_support.cpp
  LIBS SQLite::SQLite3 TIMEOUT 120)
palvo_add_test(NAME tst_playlist_pages
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/view/tst_playlist_pages.cpp ${CMAKE_CURRENT_LIST_DIR}/view/pages_world.h
          ${CMAKE_SOURCE_DIR}/tests/core/db/db_test_support.cpp
  LIBS SQLite::SQLite3 TIMEOUT 120)
palvo_add_test(NAME tst_library_routes SOURCES ${CMAKE_CURRENT_LIST_DIR}/view/tst_library_routes.cpp TIMEOUT 60)
find_package(SQLite3 REQUIRED)
set(PALVO_LIBRARY_DB_SUPPORT ${CMAKE_SOURCE_DIR}/tests/core/db/db_test_support.cpp)
palvo_add_test(NAME tst_content_hash SOURCES ${CMAKE_CURRENT_LIST_DIR}/model/tst_content_hash.cpp TIMEOUT 60)
foreach(entry model/tst_library_repository model/tst_thumbnail_queue model/tst_library_providers model/tst_video_site
              view/tst_library_widgets)
  get_filename_component(name ${entry} NAME)
  palvo_add_test(NAME ${name} SOURCES ${CMAKE_CURRENT_LIST_DIR}/${entry}.cpp ${CMAKE_CURRENT_LIST_DIR}/library_test_support.h
    ${PALVO_LIBRARY_DB_SUPPORT} LIBS SQLite::SQLite3 TIMEOUT 120)
endforeach()
