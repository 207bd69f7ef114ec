# Install layout and the Debian package.
#
#   bin/quillet
#   lib/quillet/quillet_webbrowser.so      (found from bin/ as ../lib/quillet)
#   lib/quillet/quillet_posting.so
#   share/applications/org.quillet.Quillet.desktop
#   share/metainfo/org.quillet.Quillet.metainfo.xml
#   share/icons/hicolor/scalable/apps/org.quillet.Quillet.svg
include(GNUInstallDirs)

set(QUILLET_APP_ID org.quillet.Quillet)
# The modules are private to the program, so they keep a folder of their own (lib/quillet, set
# in the top CMakeLists.txt); the program finds it relative to its own executable.
set(QUILLET_HOMEPAGE "https://quillet.example/" CACHE STRING "Project home page named in the AppStream data")
set(QUILLET_SCREENSHOT_URL "https://quillet.example/screenshots/quillet-${PROJECT_VERSION}.png"
  CACHE STRING "Screenshot address named in the AppStream data (docs/screenshot.png published)")
# A release's date is part of the release, not of the build: fixed so that builds repeat.
set(QUILLET_RELEASE_DATE "2026-12-12" CACHE STRING "Date of the release entry in the AppStream data")
set(QUILLET_CONTACT "Quillet developers <dev@quillet.example>" CACHE STRING "Maintainer of the Debian package")

install(TARGETS quillet RUNTIME DESTINATION ${QUILLET_BIN_INSTALL_DIR})
install(TARGETS quillet_webbrowser quillet_posting LIBRARY DESTINATION ${QUILLET_MODULE_INSTALL_DIR})
install(FILES ${CMAKE_SOURCE_DIR}/packaging/${QUILLET_APP_ID}.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
configure_file(${CMAKE_SOURCE_DIR}/packaging/${QUILLET_APP_ID}.metainfo.xml.in
  ${CMAKE_BINARY_DIR}/packaging/${QUILLET_APP_ID}.metainfo.xml @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/packaging/${QUILLET_APP_ID}.metainfo.xml
  DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${CMAKE_SOURCE_DIR}/resources/icons/app.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps RENAME ${QUILLET_APP_ID}.svg)

# Debian package: cpack -G DEB (from the build folder).
set(CPACK_PACKAGE_NAME quillet)
set(CPACK_PACKAGE_VENDOR "Quillet developers")
set(CPACK_PACKAGE_CONTACT "${QUILLET_CONTACT}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Blog manuscript editor for Japanese bloggers")
set(CPACK_PACKAGE_DESCRIPTION
  "Quillet is a desktop editor in which Japanese bloggers write their manuscripts, each in a tab of its own next to tabs that hold web pages. Manuscripts are kept in a local SQLite store and a recovery journal, so nothing typed is lost.")
set(CPACK_PACKAGE_HOMEPAGE_URL "${QUILLET_HOMEPAGE}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION editors)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Depends from the libraries the program and its modules really link.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# What the linker cannot show: Qt loads the SQLite driver as a plugin, and the Japanese
# captions and text need a Gothic face.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6sql6-sqlite, fonts-ipafont-gothic")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-color-emoji")
include(CPack)
