# The pairing code is drawn as a QR code.
find_package(PkgConfig REQUIRED)
pkg_check_modules(QRENCODE REQUIRED IMPORTED_TARGET libqrencode)
target_link_libraries(palvo_app PRIVATE PkgConfig::QRENCODE)
