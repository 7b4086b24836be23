# The Debian package: CPack's DEB generator over the install rules of
# packaging/linux/CMakeLists.txt, with the maintainer scripts that register the
# simulator with update-alternatives.
set(LEDPANEL_ALTERNATIVE ledpanel-driver)
set(LEDPANEL_SIMULATOR_PRIORITY 10)
foreach(script postinst prerm)
    configure_file(debian/${script}.in debian/${script} @ONLY)
    list(APPEND CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_BINARY_DIR}/debian/${script})
endforeach()
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ledpanel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${LEDPANEL_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "exercise a USB LED driver one library function at a time")
set(CPACK_PACKAGE_DESCRIPTION "LedPanel tests a USB LED driver, a current controller with several output
channels, through the maker's driver library libKorvane_LEDDriver_SDK. Each
button of its one window makes one or two calls into the library and shows
what comes back.

It runs on a bundled device simulator until the maker's library is chosen
with update-alternatives (alternative ledpanel-driver).")
set(CPACK_STRIP_FILES ON)

# The library dependencies are dpkg-shlibdeps', told of the private folder
# so that it finds the driver library the program needs; the rest no linker
# sees: the form font, without which captions are clipped, and Qt's platform
# plugins, without which no window opens.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${LEDPANEL_PACKAGE_PRIVATE_DIR}/simulator)
list(TRANSFORM CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS REPLACE "^/" "")
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-urw-base35, qt6-qpa-plugins")

include(CPack)
