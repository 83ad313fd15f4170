tulm_add_test(test_music SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_music.cpp
  LIBS tulm_music tulm_xm_writer PkgConfig::XMP GTest::gmock
  PROPERTIES TIMEOUT 60)
target_include_directories(test_music PRIVATE ${CMAKE_SOURCE_DIR}/tests)
