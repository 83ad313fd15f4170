# The music and the 70 Hz tick: the libxmp player plus the SDL2 audio device
# (with a silent fallback) and the timer thread. Another backend can build its
# own library from TULM_MUSIC_PLAYER_SOURCES and its own device file.
set(TULM_MUSIC_PLAYER_SOURCES ${CMAKE_CURRENT_LIST_DIR}/music_player.cpp)
add_library(tulm_music STATIC ${TULM_MUSIC_PLAYER_SOURCES} ${CMAKE_CURRENT_LIST_DIR}/music_sdl.cpp)
target_link_libraries(tulm_music PUBLIC tulm_base tulm_video PkgConfig::XMP PkgConfig::SDL2 PkgConfig::ALSA Threads::Threads)
