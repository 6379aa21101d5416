# The client's request queue over loopback, against bare sequential requests in the same run.
if(TARGET palvo_test_support AND TARGET palvo-service)
  palvo_add_bench(NAME bench_request_queue SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_request_queue.cpp
    LIBS palvo_test_support)
endif()
# Clients made one per operation over one kept connection, against a bare keep-alive manager.
if(TARGET palvo_test_support AND TARGET palvo-service)
  palvo_add_bench(NAME bench_client_per_operation SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_client_per_operation.cpp
    LIBS palvo_test_support)
endif()
