# Debian package (cpack -G DEB in the build folder): the program, dovrelay-call, both simulators and the
# demo as dovrelay-demo. Library dependencies come from dpkg-shlibdeps; the list below holds what is
# loaded at run time and so invisible to it.
install(PROGRAMS ${PROJECT_SOURCE_DIR}/scripts/demo DESTINATION bin RENAME dovrelay-demo)
install(FILES ${PROJECT_SOURCE_DIR}/scripts/demo-report.py DESTINATION share/dovrelay)
install(FILES ${PROJECT_SOURCE_DIR}/sim/demo/queue.json DESTINATION share/dovrelay/demo)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME dovrelay)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Dovrelay)
set(CPACK_PACKAGE_CONTACT "Dovrelay maintainers <maintainers@dovrelay.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Sends the WhatsApp messages that a business system queues")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Dovrelay pages the queue out of the business system's SOAP service, sends each message through\n WhatsApp Web in an embedded Chromium (Qt WebEngine) and reports every outcome back.\n Includes dovrelay-call, the two loopback simulators and dovrelay-demo.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt WebEngine's helper process, the window system and SQLite plugins; python3 for the demo's table.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6webenginecore6-bin, qt6-qpa-plugins, libqt6sql6-sqlite, python3")
# The demo runs under Xvfb on a machine without a display.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xvfb, xauth, libgl1-mesa-dri, fonts-dejavu-core")
# BrowserEngine=chromium: the headless shell (the default headless form) or the full browser.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "chromium-headless-shell | chromium")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
include(CPack)
