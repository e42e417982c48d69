# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 Orvandel
# The Debian package: scripts/package.sh makes it (in a build folder: `cpack -G DEB` after building).

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME lumora)
# The version as the program shows it; dpkg takes "1.00" as it is.
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Orvandel)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "small and fast picture viewer")
set(CPACK_PACKAGE_DESCRIPTION
  "Lumora shows pictures in one fixed window: pick a drive, a folder and a\n\
file from three linked lists, and the picture is shown stretched over the\n\
picture area. It reads BMP, GIF, PNG, JPEG, WebP, TIFF and icon files,
HEIC/HEIF and AVIF pictures too.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

# A placeholder address until the project has a real one.
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Orvandel <packages@orvandel.example>")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The libraries the binary links come from dpkg-shlibdeps; the plugins Qt loads at run
# time it cannot see: the platform plugins (no window without one) and the image formats
# (WebP, TIFF).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, qt6-image-formats-plugins, fonts-liberation2")
# Without dpkg-shlibdeps CPack only notes that it keeps the list above, and makes a package
# that installs and cannot start; the check after the build refuses such a package.
set(CPACK_LUMORA_CHECK_PACKAGE ${PROJECT_SOURCE_DIR}/scripts/check-package.sh)
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/CheckPackage.cmake)
# The file list can be set in "David", the font Culmus brings; without it another shows.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "culmus")

# Debian keeps a package's licence in /usr/share/doc/<package>/copyright, in its
# machine-readable form. It is made from LICENSE, so the two cannot drift apart. Not
# CMAKE_INSTALL_DOCDIR: that is named after the project ("Lumora"), not the package.
include(GNUInstallDirs)
function(lumora_write_copyright license out)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${license})
  file(READ ${license} text)
  string(REGEX MATCH "Copyright \\(c\\) ([^\n]+)" holder "${text}")
  string(FIND "${text}" "Permission is hereby granted" terms_at)
  if(NOT holder OR terms_at EQUAL -1)
    message(FATAL_ERROR "${license} is not the MIT licence with a copyright line")
  endif()
  set(holder "${CMAKE_MATCH_1}")
  string(SUBSTRING "${text}" ${terms_at} -1 terms)
  string(STRIP "${terms}" terms)
  # The text of a field goes on lines indented by one space; an empty line is written " .".
  string(REPLACE "\n\n" "\n.\n" terms "${terms}")
  string(REPLACE "\n" "\n " terms "${terms}")
  file(CONFIGURE OUTPUT ${out} @ONLY CONTENT
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: Lumora

Files: *
Copyright: @holder@
License: MIT
 @terms@
")
endfunction()
lumora_write_copyright(${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_BINARY_DIR}/copyright)
install(FILES ${PROJECT_BINARY_DIR}/copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/lumora)

include(CPack)
