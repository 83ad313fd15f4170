# The offline backend (tulm_platform_capture): video, palette and keyboard
# simulated, the music rendered by the shared libxmp player in step with a
# simulated clock, frames written as PNG and the sound as WAV.
if(DEFINED TULM_MUSIC_PLAYER_SOURCES)
  add_library(tulm_platform_capture STATIC
    ${CMAKE_CURRENT_LIST_DIR}/video_capture.cpp
    ${CMAKE_CURRENT_LIST_DIR}/display.cpp
    ${CMAKE_CURRENT_LIST_DIR}/music_capture.cpp
    ${TULM_MUSIC_PLAYER_SOURCES})
  target_link_libraries(tulm_platform_capture PUBLIC tulm_base PkgConfig::XMP PkgConfig::PNG Threads::Threads)
else()
  message(STATUS "platform: tulm_platform_capture needs the music player (music.cmake)")
endif()
