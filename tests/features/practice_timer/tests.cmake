palvo_add_test(NAME tst_practice_timer_controller
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/model/tst_practice_timer_controller.cpp
  LIBS palvo_test_db TIMEOUT 120 ENV "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/palvo-test-bus")
palvo_add_test(NAME tst_practice_badge_and_congrats
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/view/tst_practice_badge_and_congrats.cpp
  LIBS palvo_test_db TIMEOUT 120 ENV "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/palvo-test-bus")
