# The speech the keyword tests listen to, made fresh by espeak-ng and sox.
set(PALVO_TEST_SPEECH_DIR ${CMAKE_BINARY_DIR}/tests/speech)
add_test(NAME make_test_speech
  COMMAND ${CMAKE_COMMAND} -DOUT=${PALVO_TEST_SPEECH_DIR} -P ${CMAKE_CURRENT_LIST_DIR}/make_speech.cmake)
set_tests_properties(make_test_speech PROPERTIES FIXTURES_SETUP test_speech TIMEOUT 120)

foreach(name tst_hearkit tst_hearkit_recognition)
  palvo_add_test(NAME ${name} SOURCES ${CMAKE_CURRENT_LIST_DIR}/${name}.cpp ${CMAKE_CURRENT_LIST_DIR}/speech.h TIMEOUT 240)
  target_compile_definitions(${name} PRIVATE
    HEARKIT_PATH="$<TARGET_FILE:hearkit>"
    HEARKIT_PARTIAL_PATH="$<TARGET_FILE:hearkit_partial>"
    MICGATE_PATH="$<TARGET_FILE:micgate>"
    MODEL_PATH="${CMAKE_BINARY_DIR}/generated/assets/kws/kws_ja.onnx"
    TEMPLATES_PATH="${CMAKE_SOURCE_DIR}/assets/kws/templates_ja.bin"
    SPEECH_DIR="${PALVO_TEST_SPEECH_DIR}")
  target_link_libraries(${name} PRIVATE ${CMAKE_DL_LIBS})
  add_dependencies(${name} hearkit hearkit_partial micgate)
  set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED test_speech)
endforeach()
# Real recognition of synthetic speech: reported, never gating.
set_tests_properties(tst_hearkit_recognition PROPERTIES LABELS diagnostic)
