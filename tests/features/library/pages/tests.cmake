find_package(SQLite3 REQUIRED)
palvo_add_test(NAME tst_library_pages
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_library_pages.cpp ${CMAKE_CURRENT_LIST_DIR}/pages_world.h
          ${CMAKE_SOURCE_DIR}/tests/core/db/db_test_support.cpp
  LIBS SQLite::SQLite3 TIMEOUT 120)
palvo_add_test(NAME tst_playlist_pages
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_playlist_pages.cpp ${CMAKE_CURRENT_LIST_DIR}/pages_world.h
          ${CMAKE_SOURCE_DIR}/tests/core/db/db_test_support.cpp
  LIBS SQLite::SQLite3 TIMEOUT 120)
palvo_add_test(NAME tst_library_routes SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_library_routes.cpp TIMEOUT 60)
