# The real `palvo` program against the real palvo-service, driven through X input
# events (xdotool) and looked into through the application's test hook.
pkg_check_modules(PALVO_ROAD_XCB REQUIRED IMPORTED_TARGET xcb)
palvo_add_test(NAME tst_main_road X11 TIMEOUT 300
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_main_road.cpp
          ${CMAKE_CURRENT_LIST_DIR}/road_driver.h ${CMAKE_CURRENT_LIST_DIR}/road_driver.cpp
  LIBS PkgConfig::PALVO_ROAD_XCB Qt6::Multimedia)
target_compile_definitions(tst_main_road PRIVATE PALVO_BINARY="$<TARGET_FILE:palvo>")
add_dependencies(tst_main_road palvo palvo-service)
palvo_add_test(NAME tst_stall_hook X11 TIMEOUT 180
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_stall_hook.cpp
          ${CMAKE_CURRENT_LIST_DIR}/road_driver.h ${CMAKE_CURRENT_LIST_DIR}/road_driver.cpp
  LIBS PkgConfig::PALVO_ROAD_XCB)
target_compile_definitions(tst_stall_hook PRIVATE PALVO_BINARY="$<TARGET_FILE:palvo>")
add_dependencies(tst_stall_hook palvo palvo-service)
