# `make dist-debian`: the collector as a Debian package (build/telvaro-collector_VERSION_ARCH.deb)
# with its systemd unit, an example configuration kept as a conffile, the guides, its manual
# page, copyright and changelog. Native builds only; the package test checks what the .deb holds.
set(telvaro_packaging ${CMAKE_SOURCE_DIR}/packaging)
# cpack packs what the build made, without building all of the project again first (the
# package test runs after the build).
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
set(telvaro_package_doc share/doc/telvaro-collector)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "MELSEC Q-series modules polled, logged as CSV and published to an MQTT broker")

install(TARGETS telvaro-collector RUNTIME DESTINATION bin COMPONENT collector)
install(FILES ${telvaro_packaging}/telvaro-collector.service DESTINATION lib/systemd/system
        COMPONENT collector)
install(FILES ${telvaro_packaging}/collector.ini DESTINATION /etc/telvaro COMPONENT collector)

# The whole guide in both languages, with the pictures it shows: chapter 9 points at the
# sections before it.
foreach(file guide.md guide-ja.md windows-main-window.png windows-settings-dialog.png
        windows-values-window.png)
  install(FILES ${CMAKE_SOURCE_DIR}/docs/${file} DESTINATION ${telvaro_package_doc}
          COMPONENT collector)
endforeach()
install(FILES ${telvaro_packaging}/copyright DESTINATION ${telvaro_package_doc} COMPONENT collector)

# The manual page is the guide's collector chapter, from its heading to the end (its messages
# come last), under a NAME line; the changelog is compressed as Debian keeps it.
find_program(TELVARO_PANDOC pandoc REQUIRED)
set(telvaro_man ${CMAKE_BINARY_DIR}/packaging/telvaro-collector.8.gz)
set(telvaro_changelog ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
add_custom_command(
  OUTPUT ${telvaro_man} ${telvaro_changelog}
  COMMAND ${CMAKE_COMMAND} -DGUIDE=${CMAKE_SOURCE_DIR}/docs/guide.md
          -DSUMMARY=${CPACK_PACKAGE_DESCRIPTION_SUMMARY} -DPANDOC=${TELVARO_PANDOC}
          -DVERSION=${PROJECT_VERSION} -DCHANGELOG=${telvaro_packaging}/changelog
          -DOUT=${CMAKE_BINARY_DIR}/packaging -P ${CMAKE_SOURCE_DIR}/cmake/ManPage.cmake
  DEPENDS ${CMAKE_SOURCE_DIR}/docs/guide.md ${telvaro_packaging}/changelog
          ${CMAKE_SOURCE_DIR}/cmake/ManPage.cmake ${CMAKE_SOURCE_DIR}/cmake/ManTables.lua
  COMMENT "Making the collector's manual page")
add_custom_target(telvaro_collector_manual ALL DEPENDS ${telvaro_man} ${telvaro_changelog})
install(FILES ${telvaro_man} DESTINATION share/man/man8 COMPONENT collector)
install(FILES ${telvaro_changelog} DESTINATION ${telvaro_package_doc} COMPONENT collector)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME telvaro-collector)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL collector)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_NAME telvaro-collector)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Telvaro developers <telvaro@example.com>")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "telvaro-collector polls many MELSEC Q-series Ethernet modules over UDP (MC\nprotocol 3E batch read), writes every good reply as Telvaro's CSV line and\npublishes it to an MQTT broker with at-least-once delivery that survives\nbroker outages and restarts.")
# libmosquitto1 and the C++ runtime, as dpkg-shlibdeps finds them in the program.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${telvaro_packaging}/conffiles ${telvaro_packaging}/postinst ${telvaro_packaging}/prerm
    ${telvaro_packaging}/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)

add_test(NAME debian_package
         COMMAND ${CMAKE_SOURCE_DIR}/tests/packaging/debian_package.sh ${CMAKE_BINARY_DIR}
                 ${CMAKE_CPACK_COMMAND})
