# What the Debian package installs, and CPack's DEB settings. The program finds its helpers beside
# itself (through /proc/self/exe), so they share /usr/lib/velmora; /usr/bin/velmora is the small
# command that hands a start over to the running program or becomes it (src/tools/launcher.cpp).
# `make package` packs the release build; the package check packs whichever tree it runs in.

include(GNUInstallDirs)
set(VELMORA_ID app.velmora.desktop)
set(VELMORA_LIBEXEC lib/velmora)
set(VELMORA_SHARE ${CMAKE_CURRENT_SOURCE_DIR}/share)
set(VELMORA_PACKAGE_DOC ${CMAKE_INSTALL_DATADIR}/doc/velmora)

install(TARGETS velmora velmora_shell_init RUNTIME DESTINATION ${VELMORA_LIBEXEC})
# Installed as a target, so that it is stripped with the program, then given its name.
install(TARGETS velmora_launcher RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(CODE "
  set(bin \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
  file(RENAME \"\${bin}/velmora-launcher\" \"\${bin}/velmora\")
")

# The desktop entry of the installed program: found on the path by its plain name.
set(EXEC velmora)
configure_file(${VELMORA_SHARE}/velmora.desktop.in ${CMAKE_CURRENT_BINARY_DIR}/${VELMORA_ID}.desktop
  @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${VELMORA_ID}.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${VELMORA_SHARE}/${VELMORA_ID}.metainfo.xml
  DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/icons/hicolor
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)
install(FILES ${CMAKE_SOURCE_DIR}/web/public/velmora.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps RENAME ${VELMORA_ID}.svg)

# Debian's documentation files: the copyright, and the changelog compressed as policy asks (no
# name or time stamp in the gzip header, so that the package is the same on every build).
set(VELMORA_CHANGELOG ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz)
add_custom_command(OUTPUT ${VELMORA_CHANGELOG}
  COMMAND gzip -9nc ${VELMORA_SHARE}/changelog > ${VELMORA_CHANGELOG}
  DEPENDS ${VELMORA_SHARE}/changelog VERBATIM)
add_custom_target(velmora_changelog ALL DEPENDS ${VELMORA_CHANGELOG})
install(FILES ${VELMORA_SHARE}/copyright ${VELMORA_CHANGELOG} DESTINATION ${VELMORA_PACKAGE_DOC})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velmora)
set(CPACK_PACKAGE_VENDOR Velmora)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Velmora <packages@velmora.app>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop client for a team of AI agents")
# The long description below the summary (CPack indents it as the control file wants).
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Velmora keeps a team of AI agents that work for you on computers
of their own and on this one. This program is its desktop client: the
team's pages, notifications and tray icon, a quick task window on a
keyboard shortcut, and a local agent whose shell runs inside a sandbox.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://velmora.app)
# The libraries as the build found them (dpkg-shlibdeps), and the programs the local agent's
# sandboxed shell runs (slirp4netns: the network of a command granted one).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "bubblewrap, zsh, slirp4netns")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-desktop-portal, gnome-keyring")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
include(CPack)
