find_package(ZLIB REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(LIBARCHIVE REQUIRED IMPORTED_TARGET libarchive)
palvo_add_test(NAME tst_web_importer SOURCES ${CMAKE_CURRENT_LIST_DIR}/model/tst_web_importer.cpp
  LIBS ZLIB::ZLIB PkgConfig::LIBARCHIVE TIMEOUT 300)
target_include_directories(tst_web_importer PRIVATE ${CMAKE_CURRENT_LIST_DIR} ${CMAKE_SOURCE_DIR}/tests/shell)
palvo_add_test(NAME tst_yt_dlp_runs SOURCES ${CMAKE_CURRENT_LIST_DIR}/model/tst_yt_dlp_runs.cpp
  LIBS ZLIB::ZLIB TIMEOUT 300)
target_include_directories(tst_yt_dlp_runs PRIVATE ${CMAKE_CURRENT_LIST_DIR} ${CMAKE_SOURCE_DIR}/tests/shell)
palvo_add_test(NAME tst_import_log SOURCES ${CMAKE_CURRENT_LIST_DIR}/model/tst_import_log.cpp)
target_include_directories(tst_import_log PRIVATE ${CMAKE_CURRENT_LIST_DIR} ${CMAKE_SOURCE_DIR}/tests/shell)
palvo_add_test(NAME tst_archive_extract SOURCES ${CMAKE_CURRENT_LIST_DIR}/model/tst_archive_extract.cpp
  LIBS PkgConfig::LIBARCHIVE)
target_include_directories(tst_archive_extract PRIVATE ${CMAKE_CURRENT_LIST_DIR})
palvo_add_test(NAME tst_web_import_dialog SOURCES ${CMAKE_CURRENT_LIST_DIR}/view/tst_web_import_dialog.cpp
  LIBS ZLIB::ZLIB TIMEOUT 180)
target_include_directories(tst_web_import_dialog PRIVATE ${CMAKE_CURRENT_LIST_DIR} ${CMAKE_SOURCE_DIR}/tests/shell)
target_compile_definitions(tst_web_import_dialog PRIVATE PALVO_TEST_OUTPUT="${CMAKE_BINARY_DIR}/test-output/web-import")
palvo_add_test(NAME tst_incoming_share_sheet SOURCES ${CMAKE_CURRENT_LIST_DIR}/view/tst_incoming_share_sheet.cpp
  LIBS palvo_test_db TIMEOUT 180)
