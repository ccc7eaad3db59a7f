# Run by `cmake --install`: writes the menu entries with the folders of this install.
# CMAKE_INSTALL_PREFIX is the prefix in effect (--prefix wins); file(INSTALL) adds DESTDIR.
set(VELMO_BINDIR "${CMAKE_INSTALL_PREFIX}/${VELMO_INSTALL_BINDIR}")
set(VELMO_APPDIR "${CMAKE_INSTALL_PREFIX}/${VELMO_INSTALL_APPDIR}")
foreach(entry ${VELMO_MENU_ENTRIES})
  configure_file("${VELMO_PACKAGING_SOURCE}/${entry}.desktop.in"
                 "${VELMO_PACKAGING_BINARY}/menu/${entry}.desktop" @ONLY)
  file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/${VELMO_INSTALL_DATAROOTDIR}/applications"
       TYPE FILE FILES "${VELMO_PACKAGING_BINARY}/menu/${entry}.desktop")
endforeach()
