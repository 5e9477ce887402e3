# The Debian package: `cpack` in a build folder (scripts/package) makes memvista_VERSION_ARCH.deb
# of everything `cmake --install` puts in place, below /usr.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME memvista)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "${MEMVISTA_MAKER}")
set(CPACK_PACKAGE_CONTACT "${MEMVISTA_MAKER} <memvista@${MEMVISTA_WEB_ADDRESS}>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "show the capacity, serial number and maker of storage cards")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://${MEMVISTA_WEB_ADDRESS}")
# The package's long description, after the summary line.
string(CONCAT CPACK_DEBIAN_PACKAGE_DESCRIPTION
       "Memvista opens one small window: pick a mounted storage card (SD card, card\n"
       "reader, USB stick) and read its capacity, free space, volume serial number,\n"
       "manufacturer and card identifier. memvista-report prints the same facts in a\n"
       "terminal, as text or JSON. It only reads; it changes nothing on a card.")
# The libraries the programs link come from dpkg-shlibdeps; Qt's platform plugins are
# loaded at run time, so they are named here: X11's comes with libqt6gui6, Wayland's
# with qt6-wayland.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland")

include(CPack)
