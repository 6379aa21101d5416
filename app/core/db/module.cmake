# The database links the system SQLite (3.40 on Debian 12).
find_package(SQLite3 REQUIRED)
target_link_libraries(palvo_app PRIVATE SQLite::SQLite3)

# Secrets: the OS credential store when qtkeychain is there, else the owner-only file.
find_package(Qt6Keychain QUIET)
if(Qt6Keychain_FOUND)
  target_link_libraries(palvo_app PRIVATE Qt6Keychain::Qt6Keychain)
  target_compile_definitions(palvo_app PRIVATE PALVO_HAVE_QTKEYCHAIN)
endif()
