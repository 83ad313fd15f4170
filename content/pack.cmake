# The content generator and the build step that runs it: "tulm.dat" is made
# into TULM_DATA_DIR by every normal build.
if(TARGET tulm_colour AND TARGET tulm_tds_writer)
  add_library(tulm_content_pack STATIC
    ${CMAKE_CURRENT_LIST_DIR}/show_pack.cpp
    ${CMAKE_CURRENT_LIST_DIR}/show_scene.cpp)
  target_link_libraries(tulm_content_pack PUBLIC tulm_content_art tulm_tds_writer tulm_colour tulm_base)
  target_compile_options(tulm_content_pack PRIVATE -ffp-contract=off)

  add_executable(tulm_content ${CMAKE_CURRENT_LIST_DIR}/generate.cpp)
  target_link_libraries(tulm_content PRIVATE tulm_content_pack)

  add_custom_command(
    OUTPUT ${TULM_DATA_DIR}/tulm.dat
    COMMAND tulm_content ${TULM_DATA_DIR}/tulm.dat
    DEPENDS tulm_content
    COMMENT "Generating the show's resource pack tulm.dat"
    VERBATIM)
  add_custom_target(tulm_data_pack ALL DEPENDS ${TULM_DATA_DIR}/tulm.dat)
else()
  message(STATUS "content: tulm.dat is not generated (needs tulm_colour and tulm_tds_writer)")
endif()
