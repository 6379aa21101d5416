palvo_add_test(NAME tst_app_localizations SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_app_localizations.cpp)
target_include_directories(tst_app_localizations PRIVATE ${CMAKE_SOURCE_DIR}/tests)

palvo_add_test(NAME tst_l10n_gen SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_l10n_gen.cpp)
add_dependencies(tst_l10n_gen palvo_l10n_gen)
target_compile_definitions(tst_l10n_gen PRIVATE
  PALVO_L10N_GEN="$<TARGET_FILE:palvo_l10n_gen>"
  PALVO_L10N_FIXTURES="${CMAKE_CURRENT_LIST_DIR}/fixtures")

palvo_add_test(NAME tst_l10n_tables SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_l10n_tables.cpp)
target_compile_definitions(tst_l10n_tables PRIVATE
  PALVO_L10N_DATA_DIR="${CMAKE_SOURCE_DIR}/app/l10n/data"
  PALVO_L10N_SAME_AS_ENGLISH="${CMAKE_CURRENT_LIST_DIR}/same_as_english.json")

palvo_add_test(NAME tst_l10n_fit SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_l10n_fit.cpp TIMEOUT 300
  ENV PALVO_SERVICE_URL=http://127.0.0.1:9 "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/palvo-test-bus")
target_include_directories(tst_l10n_fit PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_compile_definitions(tst_l10n_fit PRIVATE PALVO_FIT_OUTPUT="${CMAKE_BINARY_DIR}/test-output/l10n-fit")

palvo_add_test(NAME tst_look_checks SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_look_checks.cpp)
