# Vector animations play through rlottie; our own animation files ship as a resource.
pkg_check_modules(RLOTTIE REQUIRED IMPORTED_TARGET rlottie)
target_link_libraries(palvo_app PRIVATE PkgConfig::RLOTTIE)
qt_add_resources(palvo_app "palvo_animations"
  PREFIX "/"
  BASE ${PROJECT_SOURCE_DIR}
  FILES ${PROJECT_SOURCE_DIR}/assets/animations/congrats.json ${PROJECT_SOURCE_DIR}/assets/animations/listening.json)
