# The geometry pipeline: view set-up, culling, clipping, projection, the depth
# tree and the draw dispatch.
add_library(tulm_geometry STATIC
  ${CMAKE_CURRENT_LIST_DIR}/view.cpp
  ${CMAKE_CURRENT_LIST_DIR}/render.cpp)
target_link_libraries(tulm_geometry PUBLIC tulm_raster tulm_colour tulm_scene tulm_math tulm_base)
