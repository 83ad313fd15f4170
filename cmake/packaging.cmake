# Installing the show beyond the programs and their data (whose rules are in
# the programs' folders, src/tulm/ and beside it): man pages, the desktop
# entry and its icon, the licence and the changelog; and the Debian package
# made from all install rules by `cpack -G DEB` in the build folder.

# Who builds the package signs it: set this to your own name and address.
# The placeholder's address is one lintian refuses (bogus-mail-host), the one
# error a package built without it is left with.
set(TULM_PACKAGE_MAINTAINER "The tulm authors <tulm@localhost>" CACHE STRING
    "The Debian package's maintainer and the changelog's signer: 'Name <address>'")

set(tulm_packaging ${CMAKE_SOURCE_DIR}/packaging)

# Man pages and the changelog, compressed as Debian installs them (gzip -9n:
# the most, with no name or time stamp, so the same input gives the same
# bytes); as they are when there is no gzip.
find_program(TULM_GZIP gzip)
set(tulm_compressed)
function(tulm_install_compressed source destination)
  get_filename_component(name ${source} NAME)
  if(NOT TULM_GZIP)
    install(FILES ${source} DESTINATION ${destination})
    return()
  endif()
  set(made ${CMAKE_BINARY_DIR}/compressed/${name}.gz)
  add_custom_command(
    OUTPUT ${made}
    COMMAND ${CMAKE_COMMAND} -E copy ${source} ${CMAKE_BINARY_DIR}/compressed/${name}
    COMMAND ${TULM_GZIP} -9nf ${CMAKE_BINARY_DIR}/compressed/${name}
    DEPENDS ${source}
    COMMENT "Compressing ${name}"
    VERBATIM)
  set(tulm_compressed ${tulm_compressed} ${made} PARENT_SCOPE)
  install(FILES ${made} DESTINATION ${destination})
endfunction()

# The show is a game (section 6, beside it in the games folder); the tools
# are commands (section 1, in bin).
foreach(page tulm.6 tulm-capture.1 tulm-pack.1)
  string(REGEX MATCH "[0-9]$" section ${page})
  tulm_install_compressed(${tulm_packaging}/man/${page} ${CMAKE_INSTALL_MANDIR}/man${section})
endforeach()

# /usr/share/doc/tulm: the copyright in Debian's machine-readable form,
# its licence text taken from LICENSE, and the changelog in Debian's form
# (a package made from its own sources has one changelog, changelog.gz),
# signed by the maintainer.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/LICENSE)
file(READ ${CMAKE_SOURCE_DIR}/LICENSE tulm_licence)
string(FIND "${tulm_licence}" "Permission is hereby granted" tulm_at)
string(SUBSTRING "${tulm_licence}" ${tulm_at} -1 tulm_licence)
string(STRIP "${tulm_licence}" tulm_licence)
# Its form for a licence text: every line indented, an empty line as " .".
string(REPLACE "\n\n" "\n.\n" tulm_licence "${tulm_licence}")
string(REPLACE "\n" "\n " TULM_LICENSE_TEXT " ${tulm_licence}")
configure_file(${tulm_packaging}/copyright.in ${CMAKE_BINARY_DIR}/doc/copyright @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/doc/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
configure_file(${tulm_packaging}/changelog.in ${CMAKE_BINARY_DIR}/doc/changelog @ONLY)
tulm_install_compressed(${CMAKE_BINARY_DIR}/doc/changelog ${CMAKE_INSTALL_DOCDIR})
add_custom_target(tulm_man_pages ALL DEPENDS ${tulm_compressed})

# The desktop entry, and its icon: the sun of the show's 3D view, cut from
# a captured frame (tests/tulm-capture/reference/show.png, 128x128 from x 142,
# y 276), doubled pixel for pixel for 256x256 and box-filtered for 48x48.
# The entry's Exec line names the installed show by its full path, which is
# known only when installing (to the prefix given then).
install(CODE "set(tulm_desktop_template [[${tulm_packaging}/tulm.desktop.in]])
set(tulm_games_dir [[${TULM_INSTALL_GAMESDIR}]])
set(tulm_applications_dir [[${CMAKE_INSTALL_DATADIR}/applications]])
set(tulm_staging [[${CMAKE_BINARY_DIR}/desktop-entry]])")
install(SCRIPT ${tulm_packaging}/install_desktop_entry.cmake)
foreach(size 256 48)
  install(FILES ${tulm_packaging}/icons/tulm-${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME tulm.png)
endforeach()

# A stripped install (cpack strips) drops the compiler's .comment section
# from the programs too, as Debian's own packages do.
if(CMAKE_STRIP)
  install(CODE "if(CMAKE_INSTALL_DO_STRIP)
  foreach(program [[${TULM_INSTALL_GAMESDIR}/tulm]] [[${CMAKE_INSTALL_BINDIR}/tulm-capture]]
                  [[${CMAKE_INSTALL_BINDIR}/tulm-pack]])
    if(NOT IS_ABSOLUTE \"\${program}\")
      set(program \"\${CMAKE_INSTALL_PREFIX}/\${program}\")
    endif()
    execute_process(COMMAND [[${CMAKE_STRIP}]] --remove-section=.comment \"\$ENV{DESTDIR}\${program}\"
                    COMMAND_ERROR_IS_FATAL ANY)
  endforeach()
endif()")
endif()

# The Debian package: tulm_VERSION_ARCH.deb, installed under /usr, its
# library dependencies computed by dpkg-shlibdeps (dpkg-dev) from the
# programs themselves. cpack installs with DESTDIR, so that the install
# rules see the package's own prefix (the desktop entry's Exec line).
#
# lintian on the package (tests/install checks it gives no other error)
# still reports, on purpose:
# - E bogus-mail-host: the placeholder TULM_PACKAGE_MAINTAINER, until who
#   builds the package sets a real address (and the same in the changelog,
#   bogus-mail-host-in-debian-changelog);
# - W package-section-games-but-has-usr-bin: the show is a game, in
#   /usr/games, and the package carries with it its two tools, which are no
#   games and so are in /usr/bin as the policy asks for commands;
# - I hardening-no-fortify-functions: the C library's checked functions come
#   with the compiler flags whoever builds chooses (a Debian build passes
#   `dpkg-buildflags`' CPPFLAGS, -D_FORTIFY_SOURCE=2).
set(CPACK_GENERATOR DEB)
set(CPACK_SET_DESTDIR ON)
set(CPACK_PACKAGE_NAME tulm)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "the tulm authors")
set(CPACK_PACKAGE_CONTACT ${TULM_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${TULM_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "real-time 3D show in 256 colours, with its own music")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "tulm plays one animated 3D scene, drawn by its own software renderer at\n"
    "640x480 in 256 colours and composed with fixed pictures, to its own XM\n"
    "music. tulm-capture plays the same show on a simulated clock and writes\n"
    "it as PNG frames, a WAV file and, with ffmpeg, a video ready to share.")
string(JOIN "" CPACK_DEBIAN_PACKAGE_DESCRIPTION ${CPACK_DEBIAN_PACKAGE_DESCRIPTION})
# With DESTDIR, cpack installs to CPACK_INSTALL_PREFIX.
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# tulm-capture makes its video with ffmpeg when it is there.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS ffmpeg)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
