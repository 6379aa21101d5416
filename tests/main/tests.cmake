palvo_add_test(NAME tst_app_entry SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_app_entry.cpp)
palvo_add_test(NAME tst_app_launch SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_app_launch.cpp
               ${CMAKE_SOURCE_DIR}/tests/host/host_launcher.h ${CMAKE_SOURCE_DIR}/tests/host/host_launcher.cpp TIMEOUT 120)
target_compile_definitions(tst_app_launch PRIVATE
  PALVO_HOST_BINARY="$<TARGET_FILE:palvo>"
  PALVO_FAKE_APP="$<TARGET_FILE:palvo_app>"
  PALVO_REAL_APP="$<TARGET_FILE:palvo_app>")
add_dependencies(tst_app_launch palvo)
