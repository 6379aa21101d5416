palvo_add_test(NAME tst_micgate SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_micgate.cpp)
target_compile_definitions(tst_micgate PRIVATE
  MICGATE_PATH="$<TARGET_FILE:micgate>"
  MICGATE_PARTIAL_PATH="$<TARGET_FILE:micgate_partial>"
  MICGATE_STUB="$<TARGET_FILE:micgate_stub>")
add_dependencies(tst_micgate micgate micgate_partial micgate_stub)
