# The message catalogue: a small QtCore tool turns data/*.json into the
# AppLocalizations interface and its tables before the library is compiled.
# A missing or empty text in any table stops the build.

add_executable(palvo_l10n_gen ${CMAKE_CURRENT_LIST_DIR}/gen/l10n_gen.cpp)
target_link_libraries(palvo_l10n_gen PRIVATE Qt6::Core)
set_target_properties(palvo_l10n_gen PROPERTIES AUTOMOC OFF RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)

file(GLOB PALVO_L10N_DATA CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/data/*.json)
set(PALVO_L10N_OUT ${CMAKE_CURRENT_BINARY_DIR}/l10n/generated)
set(PALVO_L10N_OUTPUTS ${PALVO_L10N_OUT}/app_localizations.h ${PALVO_L10N_OUT}/app_localizations_keys.h)
foreach(lang IN ITEMS en de es fr it ja ko nl pt zh zh_hant)
  list(APPEND PALVO_L10N_OUTPUTS ${PALVO_L10N_OUT}/app_localizations_${lang}.cpp)
endforeach()

add_custom_command(
  OUTPUT ${PALVO_L10N_OUTPUTS}
  COMMAND palvo_l10n_gen --out ${PALVO_L10N_OUT} ${PALVO_L10N_DATA}
  DEPENDS palvo_l10n_gen ${PALVO_L10N_DATA}
  COMMENT "Generating the message catalogue"
  VERBATIM)
set_source_files_properties(${PALVO_L10N_OUTPUTS} PROPERTIES GENERATED ON SKIP_AUTOGEN ON)
target_sources(palvo_app PRIVATE ${PALVO_L10N_OUTPUTS})
