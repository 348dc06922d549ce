# `cpack -G DEB` in a build folder makes a Debian package, quirevale_<version>_<arch>.deb, of what
# `cmake --install` installs (cmake/Install.cmake), under /usr. scripts/package.sh makes the
# Release build it is meant for. The version has no Debian revision: the package is the
# project's own, so its changelog is packaging/changelog, installed as changelog.gz.
set(QV_PACKAGE_MAINTAINER "Quirevale developers <quirevale@users.noreply.github.com>"
  CACHE STRING "The Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quirevale)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Quirevale developers")
set(CPACK_PACKAGE_CONTACT ${QV_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "EPUB metadata fixer: title, author, cover and font path")
set(CPACK_PACKAGE_DESCRIPTION
  "Quirevale fixes the metadata of EPUB books before they go onto an e-reader.
Drop books on its window, click one, and change its title, its author, its
cover picture (a JPEG, PNG, GIF or WebP picture) or the font path in its
stylesheet (by default a Nook reader's built-in font), then build a new book
from it. The books it starts from are only read.

The command-line program quirevale-cli does the same edits on many books at
once, shows the metadata of books as text or JSON, and writes a book's cover
to a file.")
# The install scripts see /usr as CMAKE_INSTALL_PREFIX, so the desktop entry names
# /usr/bin/quirevale.
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${QV_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION text)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The libraries the executables link (Qt 6, zlib, the C and C++ runtime) are found by
# dpkg-shlibdeps. What Qt loads at run time it cannot see, so it is named here (as
# scripts/install-deps.sh installs it for the program):
#   qt6-qpa-plugins            the platform plugins besides X11's, which libqt6gui6 carries
#   qt6-image-formats-plugins  WebP cover pictures
#   libqt6svg6                 the SVG picture and icon plugins: the window's own icon
#   fonts-noto-cjk             the window's interface is Chinese unless the settings say otherwise
#   libharfbuzz-subset0        HarfBuzz's subsetter, loaded when a book's fonts are read
# (A Latin font comes with fontconfig, which libqt6gui6 depends on.)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
if(QV_BUILD_WINDOW)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "qt6-qpa-plugins, qt6-image-formats-plugins, libqt6svg6, fonts-noto-cjk, libharfbuzz-subset0")
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-image-formats-plugins, libharfbuzz-subset0")
endif()

include(CPack)
