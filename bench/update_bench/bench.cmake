# The update dialog's installer download against a bare GET to a file plus one hash pass.
if(TARGET palvo_test_support AND TARGET palvo-service)
  palvo_add_bench(NAME update_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/update_bench.cpp LIBS palvo_test_support)
endif()
