# The real program launched against mpv on the same clip and display.
if(TARGET palvo_test_support)
  palvo_add_bench(NAME bench_startup SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_startup.cpp LIBS palvo_test_support)
  target_compile_definitions(bench_startup PRIVATE PALVO_BINARY="$<TARGET_FILE:palvo>")
  add_dependencies(bench_startup palvo)
endif()
