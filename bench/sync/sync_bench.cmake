# The snapshot merge against a bare bulk insert of the same rows, and an idle
# tick against one bare version request plus a read of the videos.
find_package(SQLite3 REQUIRED)
palvo_add_bench(NAME bench_snapshot_merge SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_snapshot_merge.cpp LIBS SQLite::SQLite3)
if(TARGET palvo_test_support AND TARGET palvo-service)
  palvo_add_bench(NAME bench_idle_tick SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_idle_tick.cpp
    LIBS palvo_test_support SQLite::SQLite3)
endif()
# A second device's first sync of a big family, with its library page shown.
if(TARGET palvo_test_support AND TARGET palvo-service AND TARGET sync_device)
  palvo_add_bench(NAME bench_first_sync SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_first_sync.cpp LIBS palvo_test_support)
  add_dependencies(bench_first_sync sync_device palvo-service)
endif()
