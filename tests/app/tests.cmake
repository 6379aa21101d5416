palvo_add_test(NAME tst_scheme_registration SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_scheme_registration.cpp)
palvo_add_test(NAME tst_app_state SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_app_state.cpp)
palvo_add_test(NAME tst_settings_startup SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_settings_startup.cpp ENV PALVO_SERVICE_URL=http://127.0.0.1:9)
palvo_add_test(NAME tst_lumora_app SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_lumora_app.cpp ENV PALVO_SERVICE_URL=http://127.0.0.1:9)
