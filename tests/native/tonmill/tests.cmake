palvo_add_test(NAME tst_tonmill SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_tonmill.cpp TIMEOUT 120)
target_compile_definitions(tst_tonmill PRIVATE
  TONMILL_PATH="$<TARGET_FILE:tonmill>"
  TONMILL_PARTIAL_PATH="$<TARGET_FILE:tonmill_partial>")
add_dependencies(tst_tonmill tonmill tonmill_partial)
