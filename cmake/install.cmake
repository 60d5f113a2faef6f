# Install rules. Linux (the Debian package, scripts/package): the program in bin, its modules in
# lib/<architecture>/horolan, the help page in share/horolan, and the desktop's files: the entry,
# the icon in the hicolor theme, the AppStream metadata, the manual page, the copyright and the
# changelog. Windows (the MSI, scripts/build-windows): the program and info/help.html in the
# installation folder, as in the zip. A build meant for installing is configured with
# HOROLAN_INSTALLED, so that it keeps each user's files in the user's own folder.
if(WIN32)
  install(TARGETS horolan RUNTIME DESTINATION .)
  install(FILES info/help.html DESTINATION info)
  return()
endif()

install(TARGETS horolan RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS horolan_help horolan_maptext LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/horolan)
install(FILES info/help.html DESTINATION ${CMAKE_INSTALL_DATADIR}/horolan)

set(packaging ${CMAKE_SOURCE_DIR}/packaging/linux)
set(generated ${CMAKE_BINARY_DIR}/packaging)
install(FILES ${packaging}/horolan.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
foreach(size 16 24 32 48 64 128 256)
  install(FILES icons/png/horolan-${size}.png DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          RENAME horolan.png)
endforeach()
install(FILES icons/horolan.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
configure_file(${packaging}/horolan.metainfo.xml.in ${generated}/org.horolan.Horolan.metainfo.xml @ONLY)
install(FILES ${generated}/org.horolan.Horolan.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# The manual page and the changelog compressed as Debian wants them: gzip -9, no name or time.
configure_file(${packaging}/horolan.1 ${generated}/horolan.1 @ONLY)
add_custom_command(OUTPUT ${generated}/horolan.1.gz
  COMMAND gzip -9nc ${generated}/horolan.1 > ${generated}/horolan.1.gz
  DEPENDS ${generated}/horolan.1)
add_custom_command(OUTPUT ${generated}/changelog.gz
  COMMAND gzip -9nc ${packaging}/changelog > ${generated}/changelog.gz
  DEPENDS ${packaging}/changelog)
add_custom_target(horolan_docs ALL DEPENDS ${generated}/horolan.1.gz ${generated}/changelog.gz)
install(FILES ${generated}/horolan.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${packaging}/copyright ${generated}/changelog.gz DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/horolan)

# The Debian package (cpack -G DEB in build-package, see scripts/package); its dependencies are
# found from the shared libraries by dpkg-shlibdeps, and the toolkit's message catalogues
# (wx3.2-i18n), which no library brings, are named: without them the toolkit's own buttons (the
# progress dialog's Cancel, the message boxes' OK and Cancel) are English.
set(CPACK_PACKAGE_NAME horolan)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Horolan developers")
set(CPACK_PACKAGE_CONTACT "Horolan developers <developers@horolan.example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "check and set the clocks of networked controller boards")
# The summary is the synopsis line; this is the long description after it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Horolan keeps the clocks of a site's networked controller boards in step with
the clock of the computer it runs on. It holds the site's boards in groups,
checks each board's clock over the board's HTTP API, sets the clocks and the
boards' hardware clocks, imports the board list from a monitoring map file,
and runs the synchronisation unattended on a daily schedule (crontab).")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS wx3.2-i18n)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS cron)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
include(CPack)
