# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 Orvandel
# The Debian package: `cpack -G DEB` in the build folder, after building.

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME lumora)
# The version as the program shows it; dpkg takes "1.00" as it is.
set(CPACK_PACKAGE_VERSION 1.00)
set(CPACK_PACKAGE_VENDOR Orvandel)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "small and fast picture viewer")
set(CPACK_PACKAGE_DESCRIPTION
  "Lumora shows pictures in one fixed window: pick a drive, a folder and a\n\
file from three linked lists, and the picture is shown stretched over the\n\
picture area. It reads BMP, GIF, PNG, JPEG, WebP, TIFF and icon files.")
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
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, qt6-image-formats-plugins")
# The file list can be set in "David", the font Culmus brings; without it another shows.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "culmus")

include(CPack)
