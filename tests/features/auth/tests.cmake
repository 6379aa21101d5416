palvo_add_test(NAME tst_auth_repository SOURCES ${CMAKE_CURRENT_LIST_DIR}/model/tst_auth_repository.cpp TIMEOUT 120
  ENV "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/palvo-test-bus")
palvo_add_test(NAME tst_sign_in_page SOURCES ${CMAKE_CURRENT_LIST_DIR}/view/tst_sign_in_page.cpp TIMEOUT 120)
find_package(PkgConfig REQUIRED)
pkg_check_modules(ZXING REQUIRED IMPORTED_TARGET zxing)
palvo_add_test(NAME tst_devices_page SOURCES ${CMAKE_CURRENT_LIST_DIR}/view/tst_devices_page.cpp TIMEOUT 120
  LIBS PkgConfig::ZXING)
palvo_add_test(NAME tst_auth_keychain SOURCES ${CMAKE_CURRENT_LIST_DIR}/model/tst_auth_keychain.cpp TIMEOUT 120)
