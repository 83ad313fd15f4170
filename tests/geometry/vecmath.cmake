tulm_add_test(test_vecmath SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_vecmath.cpp LIBS tulm_math)
