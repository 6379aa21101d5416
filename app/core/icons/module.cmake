# The icon images are painted at build time by our own QPainter program and
# bundled into the library as a Qt resource under :/assets/icons/.
add_executable(palvo_icon_painter ${CMAKE_CURRENT_LIST_DIR}/gen/icon_painter.cpp)
target_link_libraries(palvo_icon_painter PRIVATE Qt6::Gui)
set_target_properties(palvo_icon_painter PROPERTIES AUTOMOC OFF AUTORCC OFF)

set(palvo_icons_out ${CMAKE_CURRENT_BINARY_DIR}/palvo_icons)
set(palvo_icons_cpp ${CMAKE_CURRENT_BINARY_DIR}/palvo_icons_rcc.cpp)
add_custom_command(
  OUTPUT ${palvo_icons_cpp}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${palvo_icons_out}
  COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen $<TARGET_FILE:palvo_icon_painter> ${palvo_icons_out}
  COMMAND Qt6::rcc --name palvo_icons --output ${palvo_icons_cpp} ${palvo_icons_out}/palvo_icons.qrc
  DEPENDS palvo_icon_painter ${CMAKE_CURRENT_LIST_DIR}/icon_names.h
  COMMENT "Painting the icon set"
  VERBATIM)
set_source_files_properties(${palvo_icons_cpp} PROPERTIES GENERATED TRUE SKIP_AUTOMOC ON SKIP_AUTOUIC ON)
target_sources(palvo_app PRIVATE ${palvo_icons_cpp})
