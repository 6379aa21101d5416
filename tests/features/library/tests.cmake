find_package(SQLite3 REQUIRED)
set(PALVO_LIBRARY_DB_SUPPORT ${CMAKE_SOURCE_DIR}/tests/core/db/db_test_support.cpp)
palvo_add_test(NAME tst_content_hash SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_content_hash.cpp TIMEOUT 60)
foreach(name tst_library_repository tst_thumbnail_queue tst_library_providers tst_video_site tst_library_widgets)
  palvo_add_test(NAME ${name} SOURCES ${CMAKE_CURRENT_LIST_DIR}/${name}.cpp ${CMAKE_CURRENT_LIST_DIR}/library_test_support.h
    ${PALVO_LIBRARY_DB_SUPPORT} LIBS SQLite::SQLite3 TIMEOUT 120)
endforeach()
