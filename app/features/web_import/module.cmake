find_package(ZLIB REQUIRED)
target_link_libraries(palvo_app PRIVATE ZLIB::ZLIB)
