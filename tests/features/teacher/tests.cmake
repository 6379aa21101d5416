palvo_add_test(NAME tst_share_intake SOURCES ${CMAKE_CURRENT_LIST_DIR}/model/tst_share_intake.cpp
  LIBS palvo_test_db TIMEOUT 240)
target_compile_definitions(tst_share_intake PRIVATE PALVO_TEACHER_FIXTURES="${CMAKE_SOURCE_DIR}/tests/fixtures/teacher")
palvo_add_test(NAME tst_share_receiver_page SOURCES ${CMAKE_CURRENT_LIST_DIR}/view/tst_share_receiver_page.cpp
  LIBS palvo_test_db TIMEOUT 240)
