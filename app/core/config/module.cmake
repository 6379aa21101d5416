# The web service's base address built into the program; PALVO_SERVICE_URL overrides it at run time.
set(PALVO_SERVICE_URL_DEFAULT "http://127.0.0.1:8787" CACHE STRING "Built-in base address of the web service")
set_property(SOURCE ${CMAKE_CURRENT_LIST_DIR}/service_config.cpp APPEND PROPERTY
  COMPILE_DEFINITIONS "PALVO_SERVICE_URL_DEFAULT=\"${PALVO_SERVICE_URL_DEFAULT}\"")
