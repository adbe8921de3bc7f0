# The Debian package: `cpack -G DEB` in the build folder (scripts/package.sh
# runs it and lintian). Dependencies come from dpkg-shlibdeps, read off the
# executables, so they follow the libraries the build really links.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME telmaron-sync)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The TELMARON sync. developers")
set(CPACK_PACKAGE_CONTACT ${TELMARON_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${TELMARON_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${TELMARON_HOMEPAGE})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
# Sharing the stream as RTSP loads GStreamer's elements at run time (appsrc,
# the RTP payloaders, rtpbin, the UDP sender), which no linked library names.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "gstreamer1.0-plugins-base, gstreamer1.0-plugins-good")
# Joining camera networks goes through NetworkManager; without it the window
# still runs its demo.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "network-manager")
# The first line is the synopsis; CPack indents the rest and marks the empty
# line as a paragraph break.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "remote control for QLT Wi-Fi action cameras
TELMARON sync. joins the Wi-Fi network that a QLT action camera opens and
remote-controls the camera from the desktop: its live picture and sound,
photos, video recordings, time-lapse series and zoom, the videos and photos
on its memory card (save to a folder, open, delete) and its settings.

The package holds the window (telmaron-sync), the command-line companion
telmaron-cli with its bash completion, and the camera simulator qlt-camsim
for trying both without a camera.")

# A Debian package carries its copyright and a compressed changelog, and its
# manual pages compressed; a plain `cmake --install` does neither, so the
# package's staging tree is mended before it is packed.
configure_file(${CMAKE_SOURCE_DIR}/desktop/debian/changelog.in ${CMAKE_BINARY_DIR}/debian/changelog @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/cmake/TelmaronPackageDocs.cmake.in ${CMAKE_BINARY_DIR}/debian/docs.cmake @ONLY)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_BINARY_DIR}/debian/docs.cmake)
include(CPack)
