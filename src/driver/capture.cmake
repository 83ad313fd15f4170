# tulm-capture: the show on the offline backend, written to PNG frames, a WAV
# file and (with ffmpeg) an MP4. It sits beside tulm, in the data folder.
if(TARGET tulm_platform_capture)
  add_executable(tulm-capture ${CMAKE_CURRENT_LIST_DIR}/capture_main.cpp)
  target_link_libraries(tulm-capture PRIVATE tulm_driver tulm_platform_capture)
  set_target_properties(tulm-capture PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${TULM_DATA_DIR})
endif()
