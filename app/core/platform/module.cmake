# The audio-recorder interface lists the inputs through PortAudio, the library
# the capture library opens them with. Only the link: its header is a system one,
# and flags added to every source would rebuild the whole library.
pkg_check_modules(PALVO_APP_PORTAUDIO REQUIRED portaudio-2.0)
target_link_libraries(palvo_app PRIVATE ${PALVO_APP_PORTAUDIO_LINK_LIBRARIES})

# The camera's QR-code scanner decodes with zxing-cpp.
pkg_check_modules(PALVO_APP_ZXING REQUIRED IMPORTED_TARGET zxing)
target_link_libraries(palvo_app PRIVATE PkgConfig::PALVO_APP_ZXING)

# A close of the window that a modal dialog blocks is read from the window
# system's own events (X11 through xcb).
if(UNIX AND NOT APPLE)
  pkg_check_modules(PALVO_APP_XCB REQUIRED IMPORTED_TARGET xcb)
  target_link_libraries(palvo_app PRIVATE PkgConfig::PALVO_APP_XCB)
endif()
