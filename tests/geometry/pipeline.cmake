# Tests of the geometry pipeline: view set-up, clipping, the depth tree, the
# draw dispatch, reference pictures and random camera flights.
tulm_add_test(test_view
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_view.cpp
  LIBS tulm_geometry)
tulm_add_test(test_render
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_render.cpp
  LIBS tulm_geometry)
tulm_add_test(test_pictures
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_pictures.cpp
  LIBS tulm_geometry tulm_colour PkgConfig::PNG)
target_compile_definitions(test_pictures PRIVATE TULM_PICTURE_OUTPUT_DIR="${CMAKE_CURRENT_BINARY_DIR}")
tulm_add_test(test_flights
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_flights.cpp
  LIBS tulm_geometry tulm_colour)
