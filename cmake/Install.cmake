# What `cmake --install` puts where, and the Debian package made of it (`cpack -G DEB`, run
# by scripts/package): the tool, its station runner and its test peer, the menu entry and icons, the AppStream
# metadata, the manual pages and the documents a Debian package carries.
include(GNUInstallDirs)
include(${PROJECT_SOURCE_DIR}/resources/maker_settings.cmake)

# The AppStream id: the maker's domain reversed, as AppStream asks; the menu entry keeps the
# program's own name.
set(KX_APPSTREAM_ID example.xinghe_embedded.kx620m)
set(packaging ${PROJECT_SOURCE_DIR}/packaging)
set(generated ${PROJECT_BINARY_DIR}/packaging)
set(docdir ${CMAKE_INSTALL_DATADIR}/doc/kx620m)

configure_file(${packaging}/kx620m.metainfo.xml.in ${generated}/${KX_APPSTREAM_ID}.metainfo.xml
               @ONLY)

# Manual pages and the changelog go compressed, as Debian keeps them (-n: no name or time in
# the header, so the same sources give the same bytes).
set(compressed)
foreach(page kx620m.1 kx620m-run.1 kx620m-peer.1)
  configure_file(${packaging}/${page}.in ${generated}/${page} @ONLY)
endforeach()
foreach(file ${generated}/kx620m.1 ${generated}/kx620m-run.1 ${generated}/kx620m-peer.1
             ${packaging}/changelog)
  get_filename_component(name ${file} NAME)
  add_custom_command(OUTPUT ${generated}/${name}.gz
    COMMAND gzip -9n -c ${file} > ${generated}/${name}.gz
    DEPENDS ${file} VERBATIM)
  list(APPEND compressed ${generated}/${name}.gz)
endforeach()
add_custom_target(kx_install_files ALL DEPENDS ${compressed})

install(TARGETS kx620m kx620m-run RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The test peer is a program of the package too, named after it.
install(PROGRAMS $<TARGET_FILE:kx-peer> DESTINATION ${CMAKE_INSTALL_BINDIR} RENAME kx620m-peer)
# Renamed, it is a file to install(), not a target, so an install with --strip (and the
# package) strips it here.
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND \"${CMAKE_STRIP}\"
      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/kx620m-peer\"
      COMMAND_ERROR_IS_FATAL ANY)
  endif()")
install(FILES ${packaging}/kx620m.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/resources/kx620m.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/48x48/apps)
install(FILES ${PROJECT_SOURCE_DIR}/resources/kx620m.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${generated}/${KX_APPSTREAM_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${generated}/kx620m.1.gz ${generated}/kx620m-run.1.gz ${generated}/kx620m-peer.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE
              ${packaging}/copyright ${generated}/changelog.gz
        DESTINATION ${docdir})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kx620m)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "${MAKER_COMPANY}")
set(CPACK_PACKAGE_CONTACT "${MAKER_COMPANY} <support@xinghe-embedded.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "serial tool for the KX620M USB flash disk module")
# Lines as the control file shows them (at most 80 characters); "." separates paragraphs.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "A desktop tool that drives the KX620M, a module on a serial line that reads"
  "and writes files on a USB flash disk. It opens the port, sends the module's"
  "command frames at the press of a button and traces every byte sent and"
  "received."
  "."
  "."
  "kx620m-run runs station scripts against many modules at once without the"
  "window, checks every reply byte for byte and reports for people and CI."
  "The package also holds kx620m-peer, a test peer for trying the tool without"
  "the hardware.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${MAKER_WEB_ADDRESS})
# The libraries from what the programs link (dpkg-shlibdeps). Named here is what no program
# links: the CJK font the window's Chinese captions need, and Qt's platform plugins, which
# libqt6gui6 only recommends (with some 150 other packages) although the VNC platform that
# --help offers is among them, and newer Qt packages move the X11 one there too. So
# `apt install --no-install-recommends` gives a tool that starts.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-wqy-microhei, qt6-qpa-plugins")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
