# Installing the suite: `cmake --install` puts the whole program folder (programs, libraries,
# "Default", "root.xml", the type library) into <prefix>/lib/kavo, the Installer's launcher into
# the desktop's applications, and a command for the Installer into <prefix>/bin. The folder is
# the same relocatable one the build makes in build/bin; libraries are found through $ORIGIN.
# `cpack -G DEB` packages the same tree. Users' data never lives in the package's files: with the
# program folder not writable, every program keeps it under ~/.local/share.
include(GNUInstallDirs)
set(KAVO_INSTALL_DIR lib/kavo)

set(kavo_programs Oskel Zunder Installer browser regsvr32 oskelctl)
set(kavo_libraries Tovel Pellis platform_com platform_ui)
install(TARGETS ${kavo_programs} ${kavo_libraries}
    RUNTIME DESTINATION ${KAVO_INSTALL_DIR}
    LIBRARY DESTINATION ${KAVO_INSTALL_DIR})

install(DIRECTORY ${PROJECT_SOURCE_DIR}/resources/Default DESTINATION ${KAVO_INSTALL_DIR})
install(FILES ${PROJECT_SOURCE_DIR}/resources/root.xml ${PROJECT_SOURCE_DIR}/resources/Oskel.tlb
    DESTINATION ${KAVO_INSTALL_DIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/resources/Script DESTINATION ${KAVO_INSTALL_DIR})

# The Installer, reachable from a terminal and from the desktop's menu.
file(RELATIVE_PATH kavo_bin_to_programs /${CMAKE_INSTALL_BINDIR} /${KAVO_INSTALL_DIR})
install(CODE "
    set(bin \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
    file(MAKE_DIRECTORY \"\${bin}\")
    file(CREATE_LINK \"${kavo_bin_to_programs}/Installer\" \"\${bin}/kavo-installer\" SYMBOLIC)
")
configure_file(${PROJECT_SOURCE_DIR}/resources/kavo-installer.desktop.in
    ${PROJECT_BINARY_DIR}/kavo-installer.desktop @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/kavo-installer.desktop
    DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

# The Debian package.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kavo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Kavo developers <kavo@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Browser companion: update checker, toolbar, window list, downloader")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION web)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Besides the libraries: Qt's Japanese catalogues, its SVG plugins for the images, the desktop
# launcher for opening files, the session bus the components meet on.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "qt6-translations-l10n, libqt6svg6, xdg-utils, dbus-user-session | dbus-x11")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-cjk")
# Only the suite's files: the tests and benchmarks stay out of the package.
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE gzip)
include(CPack)
