# The file transfers against the local palvo-service: the loopback cache server,
# a resumed prefetch and download, and an upload's memory.
if(TARGET palvo_test_support AND TARGET palvo-service)
  palvo_add_bench(NAME bench_cache_server SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_cache_server.cpp
    LIBS palvo_test_support PkgConfig::HTTPLIB)
  palvo_add_bench(NAME bench_resume SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_resume.cpp
    LIBS palvo_test_support PkgConfig::HTTPLIB)
  palvo_add_bench(NAME bench_upload_memory SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_upload_memory.cpp
    LIBS palvo_test_support)
endif()
