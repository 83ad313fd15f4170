# Installing the show beyond the programs and their data (whose rules are in
# the programs' folders, src/tulm/ and beside it): man pages, the desktop
# entry and its icon; and the Debian package made from all install rules by
# `cpack -G DEB` in the build folder.

set(tulm_packaging ${CMAKE_SOURCE_DIR}/packaging)

# Man pages, compressed as Debian installs them.
find_program(TULM_GZIP gzip)
set(tulm_man_pages)
foreach(page tulm.6 tulm-capture.1 tulm-pack.1)
  string(REGEX MATCH "[0-9]$" section ${page})
  set(source ${tulm_packaging}/man/${page})
  if(TULM_GZIP)
    set(made ${CMAKE_BINARY_DIR}/man/${page}.gz)
    add_custom_command(
      OUTPUT ${made}
      COMMAND ${CMAKE_COMMAND} -E copy ${source} ${CMAKE_BINARY_DIR}/man/${page}
      COMMAND ${TULM_GZIP} -9nf ${CMAKE_BINARY_DIR}/man/${page}
      DEPENDS ${source}
      COMMENT "Compressing the man page ${page}"
      VERBATIM)
    list(APPEND tulm_man_pages ${made})
    install(FILES ${made} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
  else()
    install(FILES ${source} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
  endif()
endforeach()
add_custom_target(tulm_man_pages ALL DEPENDS ${tulm_man_pages})

# The desktop entry, and its icon: the sun of the show's 3D view, cut from
# a captured frame (tests/tulm-capture/reference/show.png, 128x128 from x 142,
# y 276), doubled pixel for pixel for 256x256 and box-filtered for 48x48.
install(FILES ${tulm_packaging}/tulm.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
foreach(size 256 48)
  install(FILES ${tulm_packaging}/icons/tulm-${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME tulm.png)
endforeach()

# The Debian package: tulm_VERSION_ARCH.deb, installed under /usr, its
# library dependencies computed by dpkg-shlibdeps (dpkg-dev) from the
# programs themselves.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tulm)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The tulm team")
set(CPACK_PACKAGE_CONTACT "The tulm team <tulm@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "real-time 3D show in 256 colours, with its own music")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "tulm plays one animated 3D scene, drawn by its own software renderer at\n"
    "640x480 in 256 colours and composed with fixed pictures, to its own XM\n"
    "music. tulm-capture plays the same show on a simulated clock and writes\n"
    "it as PNG frames, a WAV file and, with ffmpeg, a video ready to share.")
string(JOIN "" CPACK_DEBIAN_PACKAGE_DESCRIPTION ${CPACK_DEBIAN_PACKAGE_DESCRIPTION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# tulm-capture makes its video with ffmpeg when it is there.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS ffmpeg)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
