find_package(SQLite3 REQUIRED)
palvo_add_bench(NAME bench_library_pages SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_library_pages.cpp LIBS SQLite::SQLite3)
palvo_add_bench(NAME bench_page_stalls SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_page_stalls.cpp)
# The real program on a family's long playlist against a short one, driven as a
# road drives it; the families are posted through the local service by sync devices.
if(TARGET palvo_test_support AND TARGET sync_device)
  pkg_check_modules(PALVO_BENCH_XCB REQUIRED IMPORTED_TARGET xcb)
  palvo_add_bench(NAME bench_long_family
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_long_family.cpp
            ${CMAKE_SOURCE_DIR}/tests/integration/road_driver.cpp ${CMAKE_SOURCE_DIR}/tests/integration/long_playlist_steps.cpp
    LIBS palvo_test_support PkgConfig::PALVO_BENCH_XCB)
  target_include_directories(bench_long_family PRIVATE ${CMAKE_SOURCE_DIR}/tests/integration)
  add_dependencies(bench_long_family palvo-hooked sync_device palvo-service)
  # Rounds of open, play and back over a playlist's videos, through the real program.
  palvo_add_bench(NAME bench_open_rounds
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_open_rounds.cpp
            ${CMAKE_SOURCE_DIR}/tests/integration/road_driver.cpp ${CMAKE_SOURCE_DIR}/tests/integration/long_playlist_steps.cpp
    LIBS palvo_test_support PkgConfig::PALVO_BENCH_XCB SQLite::SQLite3)
  target_include_directories(bench_open_rounds PRIVATE ${CMAKE_SOURCE_DIR}/tests/integration)
  add_dependencies(bench_open_rounds palvo-hooked sync_device palvo-service)
endif()
