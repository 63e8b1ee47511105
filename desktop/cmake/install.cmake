# Installation into a prefix (bin/, share/) and the packages made from it: a .deb for system-wide
# installs and a .tar.gz of the prefix, which the self-update unpacks into a per-user installation.

include(GNUInstallDirs)

set(VESK_APP_ID org.ombe.vesk.desktop)
# Date of the release named by PROJECT_VERSION, shown by software centres.
set(VESK_RELEASE_DATE 2026-12-16)
set(VESK_PACKAGE_MAINTAINER "OMBE <vesk@ombe.app>" CACHE STRING "Maintainer field of the .deb")
# Where software centres fetch the docs/screens pictures the metainfo names.
set(VESK_SCREENSHOTS "https://vesk.ombe.app/desktop/screens" CACHE STRING "Base address of the screenshots")

install(TARGETS vesk RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES data/${VESK_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
configure_file(data/${VESK_APP_ID}.metainfo.xml.in ${CMAKE_CURRENT_BINARY_DIR}/data/${VESK_APP_ID}.metainfo.xml @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/data/${VESK_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# What a distribution expects beside the program: copyright, changelog and manual page, the last
# two compressed reproducibly (no name, no time in the gzip header).
# Each web-view backend is its own package of the same program.
set(VESK_PACKAGE ombe-vesk-desktop)
if(VESK_BACKEND STREQUAL "qt")
  set(VESK_PACKAGE ombe-vesk-desktop-qt)
endif()
set(VESK_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/${VESK_PACKAGE})
configure_file(data/changelog.in ${CMAKE_CURRENT_BINARY_DIR}/data/changelog @ONLY)
configure_file(data/vesk.1 ${CMAKE_CURRENT_BINARY_DIR}/data/vesk.1 COPYONLY)
foreach(file changelog vesk.1)
  execute_process(COMMAND gzip -9n -c ${CMAKE_CURRENT_BINARY_DIR}/data/${file}
    OUTPUT_FILE ${CMAKE_CURRENT_BINARY_DIR}/data/${file}.gz COMMAND_ERROR_IS_FATAL ANY)
endforeach()
install(FILES data/copyright ${CMAKE_CURRENT_BINARY_DIR}/data/changelog.gz DESTINATION ${VESK_DOC_DIR})
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/data/vesk.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The PNGs are rendered from icons/vesk.svg by icons/generate and committed, so building needs no image tool.
set(icons ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
foreach(size 32 48 64 128)
  install(FILES icons/${size}x${size}.png DESTINATION ${icons}/${size}x${size}/apps RENAME ${VESK_APP_ID}.png)
endforeach()
install(FILES icons/128x128@2x.png DESTINATION ${icons}/256x256/apps RENAME ${VESK_APP_ID}.png)
install(FILES icons/128x128@2x.png DESTINATION ${icons}/128x128@2/apps RENAME ${VESK_APP_ID}.png)
install(FILES icons/vesk.svg DESTINATION ${icons}/scalable/apps RENAME ${VESK_APP_ID}.svg)

# The update interface's name for this processor, as update::target_arch() gives it.
string(TOLOWER "${CMAKE_SYSTEM_PROCESSOR}" processor)
if(processor MATCHES "^(x86_64|amd64)$")
  set(VESK_UPDATE_ARCH x86_64)
elseif(processor MATCHES "^i[3-6]86$")
  set(VESK_UPDATE_ARCH x86)
elseif(processor MATCHES "^(aarch64|arm64)")
  set(VESK_UPDATE_ARCH aarch64)
elseif(processor MATCHES "^arm")
  set(VESK_UPDATE_ARCH arm)
else()
  set(VESK_UPDATE_ARCH ${processor})
endif()

set(CPACK_GENERATOR "DEB;TGZ")
set(CPACK_PACKAGE_NAME ${VESK_PACKAGE})
set(CPACK_PACKAGE_VENDOR OMBE)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${VESK_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Vesk, application de bureau du module Vesk de la plateforme OMBE")
# Lines of at most 80 characters, as Debian's tools want them.
set(CPACK_PACKAGE_DESCRIPTION "Discussions, réunions et fichiers du module Vesk de la plateforme OMBE
de votre établissement, dans des fenêtres natives.")
# Debug information stays in the build folder; packages are downloaded.
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# One of the two packages is installed at a time. The Qt WebEngine helper process, Qt's French
# texts and its Wayland platform are not libraries the program links, so dpkg-shlibdeps cannot find
# them.
if(VESK_BACKEND STREQUAL "qt")
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6webenginecore6-bin (>= 6.4), qt6-translations-l10n, qt6-wayland")
  set(CPACK_DEBIAN_PACKAGE_CONFLICTS ombe-vesk-desktop)
  set(CPACK_DEBIAN_PACKAGE_REPLACES ombe-vesk-desktop)
else()
  # WebKit spell-checks with the dictionaries Enchant finds on the system.
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "hunspell-fr")
  set(CPACK_DEBIAN_PACKAGE_CONFLICTS ombe-vesk-desktop-qt)
  set(CPACK_DEBIAN_PACKAGE_REPLACES ombe-vesk-desktop-qt)
endif()
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://vesk.ombe.app/)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)

# The archive holds the prefix itself (bin/, share/), unpacked as is by the self-update.
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
# Named with the update interface's os and arch; CPack 3.25 reads CPACK_ARCHIVE_FILE_NAME only
# per component, so the name is set when CPack runs the TGZ generator.
set(VESK_ARCHIVE_NAME vesk-${PROJECT_VERSION}-linux-${VESK_UPDATE_ARCH})
file(CONFIGURE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/CPackProjectConfig.cmake CONTENT [[
if(CPACK_GENERATOR STREQUAL "TGZ")
  set(CPACK_PACKAGE_FILE_NAME "@VESK_ARCHIVE_NAME@")
endif()
]] @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_BINARY_DIR}/CPackProjectConfig.cmake)

include(CPack)

if(VESK_TESTS)
  enable_testing()
  add_test(NAME install COMMAND ${REPO_ROOT}/tests/install/check ${CMAKE_CURRENT_BINARY_DIR})
  set_tests_properties(install PROPERTIES LABELS install TIMEOUT 240)
endif()
