# The script the video-site view injects into its page.
qt_add_resources(palvo_app "player_view_scripts"
  PREFIX "/player"
  BASE ${CMAKE_CURRENT_LIST_DIR}
  FILES ${CMAKE_CURRENT_LIST_DIR}/yt_bridge.js)
