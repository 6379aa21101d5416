# SHA-256 with the CPU's hash instructions where it has them (the quick content hash).
find_package(OpenSSL REQUIRED)
target_link_libraries(palvo_app PRIVATE OpenSSL::Crypto)
