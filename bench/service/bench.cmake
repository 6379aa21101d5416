# palvo-service over loopback, each against a baseline measured in the same run.
if(TARGET palvo_test_support AND TARGET palvo-service)
  find_package(SQLite3 REQUIRED)
  palvo_add_bench(NAME bench_service_snapshot SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_snapshot.cpp
    LIBS palvo_test_support PkgConfig::HTTPLIB SQLite::SQLite3)
  palvo_add_bench(NAME bench_service_range_get SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_range_get.cpp
    LIBS palvo_test_support PkgConfig::HTTPLIB)
  palvo_add_bench(NAME bench_service_slow_clients SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_slow_clients.cpp
    LIBS palvo_test_support PkgConfig::HTTPLIB)
endif()
