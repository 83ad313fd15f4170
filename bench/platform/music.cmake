tulm_add_bench(bench_music_ticks SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_music_ticks.cpp LIBS tulm_music)
# It plays the show's own music.
if(TARGET tulm_music_data)
  add_dependencies(bench_music_ticks tulm_music_data)
endif()
