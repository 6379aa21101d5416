if(WIN32)
  target_link_libraries(palvo_app PRIVATE wintrust)
endif()
