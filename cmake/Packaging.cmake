# The Debian package: `cpack` in a build folder (scripts/package) makes memvista_VERSION_ARCH.deb
# of everything `cmake --install` puts in place, below /usr.

# Debian asks every package for a maintainer's mail address. The project has none to
# give, so the default is in the .invalid domain, which by its definition reaches nobody;
# a build for a real channel names its own.
set(MEMVISTA_PACKAGE_CONTACT "The Memvista developers <memvista@noreply.invalid>"
    CACHE STRING "The Debian package's maintainer, as NAME <ADDRESS>")

# The licence and the history, where Debian keeps them for each package (every install
# gets them too).
set(MEMVISTA_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/memvista)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${MEMVISTA_DOC_DIR} RENAME copyright)
configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/changelog.in ${PROJECT_BINARY_DIR}/changelog @ONLY)
add_custom_command(
  OUTPUT ${PROJECT_BINARY_DIR}/changelog.gz
  COMMAND gzip -9 --no-name --force --keep ${PROJECT_BINARY_DIR}/changelog
  DEPENDS ${PROJECT_BINARY_DIR}/changelog
  VERBATIM)
add_custom_target(package_changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/changelog.gz)
install(FILES ${PROJECT_BINARY_DIR}/changelog.gz DESTINATION ${MEMVISTA_DOC_DIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME memvista)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Memvista developers")
set(CPACK_PACKAGE_CONTACT "${MEMVISTA_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "show the capacity, serial number and maker of storage cards")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# No Homepage: the project names no web address of its own.
# The package's long description, after the summary line.
string(CONCAT CPACK_DEBIAN_PACKAGE_DESCRIPTION
       "Memvista opens one small window: pick a mounted storage card (SD card, card\n"
       "reader, USB stick) and read its capacity, free space, volume serial number,\n"
       "manufacturer and card identifier. memvista-report prints the same facts in a\n"
       "terminal, as text or JSON. It only reads; it changes nothing on a card.")
# The libraries the programs link come from dpkg-shlibdeps; what they load at run time is
# named here: libmount, for a mount table line in another form than the kernel's
# (platform/linux/libmount_library.cpp), libblkid, for a device without a udev record
# (platform/linux/blkid_probe.cpp), and Qt's platform plugins, X11's with libqt6gui6,
# Wayland's with qt6-wayland.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libmount1 (>= 2.38), libblkid1 (>= 2.38)")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland")

include(CPack)
