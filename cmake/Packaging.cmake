# Installation and the Debian package: the programs, the desktop entry, the AppStream
# metainfo, the hicolor icons, the manual pages and the package's copyright and changelog.
# Everything generated here is written below the build folder, never into the sources.
#
#   cmake --install build/release --prefix ~/.local      for one user
#   cpack -G DEB --config build/release/CPackConfig.cmake  an installable package

include(GNUInstallDirs)

# The desktop entry, the metainfo and the icon share one reverse-DNS id, which is how a
# software centre ties the three together.
set(TAVIMO_APP_ID "org.tavimo.Tavimo")
set(_pkg_sources ${PROJECT_SOURCE_DIR}/resources)
set(_pkg_out ${PROJECT_BINARY_DIR}/packaging)

set(_pkg_programs)
foreach(_program tavimo tavimo-fx)
  if(TARGET ${_program})
    list(APPEND _pkg_programs ${_program})
  endif()
endforeach()
if(_pkg_programs)
  install(TARGETS ${_pkg_programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

install(FILES ${_pkg_sources}/${TAVIMO_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/applications)
install(FILES ${_pkg_sources}/${TAVIMO_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/metainfo)
install(FILES ${_pkg_sources}/icons/tavimo.svg
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/scalable/apps
        RENAME ${TAVIMO_APP_ID}.svg)

set(_pkg_generated)

# Fixed-size renders of the app icon, for menus and docks that do not draw SVG.
find_program(TAVIMO_RSVG_CONVERT rsvg-convert)
if(TAVIMO_RSVG_CONVERT)
  foreach(_size 48 128 256)
    set(_png ${_pkg_out}/icons/${_size}x${_size}/${TAVIMO_APP_ID}.png)
    add_custom_command(
      OUTPUT ${_png}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${_pkg_out}/icons/${_size}x${_size}
      COMMAND ${TAVIMO_RSVG_CONVERT} --width=${_size} --height=${_size} --keep-aspect-ratio
              --output=${_png} ${_pkg_sources}/icons/tavimo.svg
      DEPENDS ${_pkg_sources}/icons/tavimo.svg
      COMMENT "Rendering the app icon at ${_size} px"
      VERBATIM)
    list(APPEND _pkg_generated ${_png})
    install(FILES ${_png} DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/${_size}x${_size}/apps)
  endforeach()
else()
  message(WARNING "rsvg-convert not found (Debian: librsvg2-bin): only the scalable app icon is installed")
endif()

# Manual pages and the package changelog, compressed reproducibly (no name, no time stamp).
find_program(TAVIMO_GZIP gzip REQUIRED)
function(_tavimo_gzip input output)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${TAVIMO_GZIP} -9 -n -c ${input} > ${output}
    DEPENDS ${input}
    COMMENT "Compressing ${output}"
    VERBATIM)
  set(_pkg_generated ${_pkg_generated} ${output} PARENT_SCOPE)
endfunction()

foreach(_program IN LISTS _pkg_programs)
  configure_file(${_pkg_sources}/man/${_program}.1.in ${_pkg_out}/man/${_program}.1 @ONLY)
  _tavimo_gzip(${_pkg_out}/man/${_program}.1 ${_pkg_out}/man/${_program}.1.gz)
  install(FILES ${_pkg_out}/man/${_program}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()

set(_pkg_docdir ${CMAKE_INSTALL_DATAROOTDIR}/doc/tavimo)
install(FILES ${_pkg_sources}/debian/copyright DESTINATION ${_pkg_docdir})
_tavimo_gzip(${_pkg_sources}/debian/changelog ${_pkg_out}/changelog.gz)
install(FILES ${_pkg_out}/changelog.gz DESTINATION ${_pkg_docdir})

add_custom_target(tavimo_packaging_files ALL DEPENDS ${_pkg_generated})

# The Debian package. Libraries the programs link come from dpkg-shlibdeps; what Qt and
# Qt Multimedia load at run time without linking it is named here.
set(CPACK_PACKAGE_NAME tavimo)
set(CPACK_PACKAGE_VENDOR "The Tavimo developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "live-effects camera")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://tavimo.example/")
set(CPACK_GENERATOR DEB)
set(CPACK_SOURCE_GENERATOR TXZ)
set(CPACK_SOURCE_IGNORE_FILES "/[.]git" "/build/" "/build-")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Tavimo developers <maintainers@tavimo.example>")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${CPACK_PACKAGE_HOMEPAGE_URL})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libqt6svg6, qt6-qpa-plugins, gstreamer1.0-plugins-base, gstreamer1.0-plugins-good")
# xdg-utils: the share menu's "Email..." and "Open in Image Viewer" go through it.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gstreamer1.0-libav, xdg-utils")
# The summary is the package's synopsis line; this is the extended description below it.
set(CPACK_PACKAGE_DESCRIPTION
    "Tavimo shows the camera picture through one of nine real-time effects
(X-Ray, Pixels, Black & White, Fingerprint, Sepia, The Jitters, Bulge,
Outline and Colors), laid out as a strip of pages that wraps around.
A shutter takes the picture on screen and a switch changes camera.
.
The package also holds tavimo-fx, a command-line tool that runs the same
effects over picture files.")
include(CPack)
