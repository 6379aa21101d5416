foreach(name tst_db_schema tst_db_migrations tst_db_query_layer tst_db_operations tst_account_db tst_secret_store)
  palvo_add_test(NAME ${name} SOURCES ${CMAKE_CURRENT_LIST_DIR}/${name}.cpp
    LIBS palvo_test_db ENV "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/palvo-test-bus" TIMEOUT 120)
endforeach()
