# The host's parts in-process, and the real `palvo` program with a fake
# application library in temporary folders.
set(HOST_TESTS_DIR ${CMAKE_CURRENT_LIST_DIR})

foreach(fake IN ITEMS fake_app no_exports)
  add_library(palvo_host_${fake} SHARED ${HOST_TESTS_DIR}/fake_app/${fake}.cpp)
  target_link_libraries(palvo_host_${fake} PRIVATE Qt6::Widgets)
  target_include_directories(palvo_host_${fake} PRIVATE ${CMAKE_SOURCE_DIR}/app)
  target_compile_definitions(palvo_host_${fake} PRIVATE PALVO_APP_LIBRARY)
  set_target_properties(palvo_host_${fake} PROPERTIES
    OUTPUT_NAME palvo_app
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/host/${fake})
endforeach()

palvo_add_test(NAME tst_single_instance SOURCES ${HOST_TESTS_DIR}/tst_single_instance.cpp LIBS palvo_host_core)
palvo_add_test(NAME tst_host_window SOURCES ${HOST_TESTS_DIR}/tst_host_window.cpp LIBS palvo_host_core)
palvo_add_test(NAME tst_instance_server SOURCES ${HOST_TESTS_DIR}/tst_instance_server.cpp LIBS palvo_host_core)

set(HOST_LAUNCH_SUPPORT ${HOST_TESTS_DIR}/host_launcher.h ${HOST_TESTS_DIR}/host_launcher.cpp)
foreach(t IN ITEMS tst_host_launch tst_host_other_copy tst_host_x11)
  set(display "")
  if(t STREQUAL tst_host_x11)
    set(display X11)
  endif()
  palvo_add_test(NAME ${t} SOURCES ${HOST_TESTS_DIR}/${t}.cpp ${HOST_LAUNCH_SUPPORT}
                 ${display} LIBS palvo_host_core TIMEOUT 120)
  target_compile_definitions(${t} PRIVATE
    PALVO_HOST_BINARY="$<TARGET_FILE:palvo>"
    PALVO_FAKE_APP="$<TARGET_FILE:palvo_host_fake_app>"
    PALVO_FAKE_NO_EXPORTS="$<TARGET_FILE:palvo_host_no_exports>")
  add_dependencies(${t} palvo palvo_host_fake_app palvo_host_no_exports)
endforeach()
