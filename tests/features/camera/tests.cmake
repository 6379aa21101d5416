foreach(entry model/tst_camera_recorder model/tst_recording_chunks)
  get_filename_component(name ${entry} NAME)
  palvo_add_test(NAME ${name} SOURCES ${CMAKE_CURRENT_LIST_DIR}/${entry}.cpp ${CMAKE_CURRENT_LIST_DIR}/camera_rig.h
    LIBS palvo_test_db TIMEOUT 120 ENV "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/palvo-test-bus")
endforeach()
palvo_add_test(NAME tst_camera_pip SOURCES ${CMAKE_CURRENT_LIST_DIR}/view/tst_camera_pip.cpp
  ${CMAKE_CURRENT_LIST_DIR}/camera_rig.h
  LIBS palvo_test_db TIMEOUT 120 ENV "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/palvo-test-bus")
palvo_add_test(NAME tst_camera_pip_replay SOURCES ${CMAKE_CURRENT_LIST_DIR}/view/tst_camera_pip_replay.cpp
  ${CMAKE_CURRENT_LIST_DIR}/camera_rig.h
  LIBS palvo_test_db X11 TIMEOUT 120 ENV "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/palvo-test-bus")
