# Installation layout and the Debian package (CPack). Included from the top-level CMakeLists.txt.
#
# Everything goes where a Debian desktop looks for it; the program finds its data files as
# ../share/direvevizavo from its own directory.

include(GNUInstallDirs)
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(pkg ${CMAKE_SOURCE_DIR}/packaging)

install(TARGETS direvevizavo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET meter-sim)
  install(TARGETS meter-sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
install(DIRECTORY ${CMAKE_SOURCE_DIR}/data/ DESTINATION ${CMAKE_INSTALL_DATADIR}/direvevizavo)

install(FILES ${pkg}/direvevizavo.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${pkg}/com.zelmorcorp.direvevizavo.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${pkg}/direvevizavo.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
foreach(size 48 128)
  install(FILES ${pkg}/direvevizavo-${size}.png DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          RENAME direvevizavo.png)
endforeach()

# Debian wants the changelog compressed with gzip -9n (no name, no time stamp: the same bytes every build).
set(changelog_gz ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
add_custom_command(OUTPUT ${changelog_gz}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging
  COMMAND gzip -9n -c ${pkg}/changelog > ${changelog_gz}
  DEPENDS ${pkg}/changelog VERBATIM)
add_custom_target(dv_changelog ALL DEPENDS ${changelog_gz})
install(FILES ${pkg}/copyright ${changelog_gz} DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/direvevizavo)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME direvevizavo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_CONTACT "ZelmorCorp <direvevizavo@zelmorcorp.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "data logger and grapher for Modbus flow meters")
# The body below the summary line; CPack indents it and marks the empty line as a paragraph break.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "DireveVizavo polls networks of thermal flow meters and other Modbus devices
on RS-485 lines, reached through a local serial port or a serial-device
server over TCP. Every value is logged to plain tab-separated text files;
live status and graphs are shown on screen, and warnings go out by sound
and SMS when meters leave their limits or fall silent.

The package also holds meter-sim, a simulator of such meters for trials.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The dependencies are computed from the binaries (dpkg-shlibdeps).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
