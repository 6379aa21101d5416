# HTTP-level tests of palvo-service; each starts its own instances through ServiceFixture.
find_package(SQLite3 REQUIRED)
file(GLOB service_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/tst_*.cpp)
foreach(source IN LISTS service_tests)
  get_filename_component(name ${source} NAME_WE)
  set(extra)
  set(libs SQLite::SQLite3)
  if(name STREQUAL "tst_service_player_page")
    set(extra ENV "QTWEBENGINE_CHROMIUM_FLAGS=--disable-gpu")
    list(APPEND libs Qt6::WebEngineWidgets Qt6::WebChannel)
  endif()
  palvo_add_test(NAME ${name}
    SOURCES ${source} ${CMAKE_CURRENT_LIST_DIR}/service_test_util.h
    LIBS ${libs} TIMEOUT 300 ${extra})
endforeach()
