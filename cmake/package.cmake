# The Debian package, built by CPack in the build folder:  cpack -G DEB  (scripts/package does it from
# a Release build). Its runtime Depends come from dpkg-shlibdeps; what the programs load at run time
# without linking it (Qt Quick's QML modules) is named here.
set(NV_MAINTAINER "Norvane maintainers <maintainers@users.noreply.c-seed-c571f7ed.example>")

execute_process(COMMAND date -u -R -d "${NV_RELEASE_DATE} 12:00:00" OUTPUT_VARIABLE NV_RELEASE_DATE_RFC2822
                OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)

# The package's own documents: the changelog (in Debian's format, as lintian reads it) and copyright.
configure_file(${PROJECT_SOURCE_DIR}/data/debian/changelog.in ${PROJECT_BINARY_DIR}/debian/changelog @ONLY)
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/debian/changelog.gz
  COMMAND gzip -9nkf ${PROJECT_BINARY_DIR}/debian/changelog
  DEPENDS ${PROJECT_BINARY_DIR}/debian/changelog VERBATIM)
add_custom_target(nv_changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/debian/changelog.gz)
install(FILES ${PROJECT_BINARY_DIR}/debian/changelog.gz ${PROJECT_SOURCE_DIR}/data/debian/copyright
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/norvane)
# Files under /etc are the administrator's: an upgrade asks before it replaces a changed one.
file(WRITE ${PROJECT_BINARY_DIR}/debian/conffiles "${CMAKE_INSTALL_FULL_SYSCONFDIR}/ufw/applications.d/norvane\n")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME norvane)
set(CPACK_PACKAGE_VENDOR "Norvane")
set(CPACK_PACKAGE_CONTACT "${NV_MAINTAINER}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/strip-package.cmake)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "use a phone as touchpad and keyboard of this computer")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # norvane_VERSION_ARCH.deb
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${NV_HOMEPAGE})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_BINARY_DIR}/debian/conffiles)
# The long description: paragraphs of plain lines (CPack indents them and marks the empty line).
set(CPACK_PACKAGE_DESCRIPTION "Norvane turns a phone on the same network into a touchpad and keyboard for
this computer. Phones find the server by a broadcast, and their pointer
motion, clicks, wheel steps, keys and whole texts become real input, on X11
and on Wayland (through the desktop's remote desktop portal, GNOME or KDE). A
phone acts only once the user has allowed it.

This package holds the server (norvane-server, also a systemd user
service), norvane-remote, a command-line phone for scripts and tests, and
the desktop application (norvane) that starts the server, shows its state
and asks about new phones. Firewall definitions for firewalld and ufw open
the three ports phones use.")
if(NV_DESKTOP)
  # Loaded by the QML engine at run time, so dpkg-shlibdeps cannot see them.
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "qml6-module-qtqml, qml6-module-qtqml-models, qml6-module-qtqml-workerscript, \
qml6-module-qtquick, qml6-module-qtquick-window, qml6-module-qtquick-templates, \
qml6-module-qtquick-controls, qml6-module-qtquick-layouts, qt6-qpa-plugins")
endif()
include(CPack)
