find_package(ZLIB REQUIRED)
target_link_libraries(palvo_app PRIVATE ZLIB::ZLIB)
# FFmpeg builds come as zip or tar archives.
find_package(PkgConfig REQUIRED)
pkg_check_modules(LIBARCHIVE REQUIRED IMPORTED_TARGET libarchive)
target_link_libraries(palvo_app PRIVATE PkgConfig::LIBARCHIVE)
