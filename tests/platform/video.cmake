tulm_add_test(test_video SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_video.cpp LIBS tulm_video X11)
target_include_directories(test_video PRIVATE ${CMAKE_SOURCE_DIR}/tests)
