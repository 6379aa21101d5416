# The real program launched against mpv on the same clip and display.
if(TARGET palvo_test_support AND TARGET sync_device)
  palvo_add_bench(NAME bench_startup SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_startup.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../support/library_home.cpp LIBS palvo_test_support)
  # The signed-in home is prepared through the local service by a sync device.
  add_dependencies(bench_startup palvo-hooked sync_device palvo-service)
endif()
