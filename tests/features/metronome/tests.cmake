palvo_add_test(NAME tst_metronome_audio SOURCES ${CMAKE_CURRENT_LIST_DIR}/model/tst_metronome_audio.cpp
  ENV TONMILL_OUTPUT=null)
target_compile_definitions(tst_metronome_audio PRIVATE
  TONMILL_PARTIAL_PATH="$<TARGET_FILE:tonmill_partial>")
add_dependencies(tst_metronome_audio tonmill tonmill_partial)
palvo_add_test(NAME tst_metronome_logic SOURCES ${CMAKE_CURRENT_LIST_DIR}/model/tst_metronome_logic.cpp)
palvo_add_test(NAME tst_metronome_driver SOURCES ${CMAKE_CURRENT_LIST_DIR}/model/tst_metronome_driver.cpp)
