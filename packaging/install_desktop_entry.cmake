# Run by `cmake --install` (and by cpack): installs the desktop entry with
# the full path of the installed show in its Exec line, so that the menu
# starts it from the games folder of the prefix it is installed to, which a
# desktop session's PATH may not hold. Set before: tulm_desktop_template,
# tulm_games_dir and tulm_applications_dir (as configured; relative ones are
# under the prefix) and tulm_staging (a folder of the build for the made
# file).
foreach(name tulm_games_dir tulm_applications_dir)
  if(NOT IS_ABSOLUTE "${${name}}")
    set(${name} "${CMAKE_INSTALL_PREFIX}/${${name}}")
  endif()
endforeach()
set(TULM_EXEC "${tulm_games_dir}/tulm")
# One made file for each place installed to, so that installs to two places
# at once never write the same file.
string(SHA1 tulm_place "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
set(tulm_made "${tulm_staging}/${tulm_place}/tulm.desktop")
configure_file("${tulm_desktop_template}" "${tulm_made}" @ONLY)
file(INSTALL DESTINATION "${tulm_applications_dir}" TYPE FILE FILES "${tulm_made}")
file(REMOVE_RECURSE "${tulm_staging}/${tulm_place}")
