# `make dist-debian`: the collector as a Debian package (build/telvaro-collector_VERSION_ARCH.deb)
# with its systemd unit, an example configuration kept as a conffile, and its chapter of the
# guides. Native builds only; the package test checks what the .deb holds.
set(telvaro_packaging ${CMAKE_SOURCE_DIR}/packaging)
# cpack packs what the build made, without building all of the project again first (the
# package test runs after the build).
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
set(telvaro_package_doc share/doc/telvaro-collector)

install(TARGETS telvaro-collector RUNTIME DESTINATION bin COMPONENT collector)
install(FILES ${telvaro_packaging}/telvaro-collector.service DESTINATION lib/systemd/system
        COMPONENT collector)
install(FILES ${telvaro_packaging}/collector.ini DESTINATION /etc/telvaro COMPONENT collector)

# The collector's chapter of each guide, from its heading to the end (its messages come last).
foreach(guide guide guide-ja)
  file(READ ${CMAKE_SOURCE_DIR}/docs/${guide}.md text)
  string(REGEX MATCH "\n## [0-9]+\\. telvaro-collector\n.*" chapter "${text}")
  if(NOT chapter)
    message(FATAL_ERROR "docs/${guide}.md has no chapter \"telvaro-collector\"")
  endif()
  string(SUBSTRING "${chapter}" 1 -1 chapter)
  file(WRITE ${CMAKE_BINARY_DIR}/packaging/${guide}.md "${chapter}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
               ${CMAKE_SOURCE_DIR}/docs/${guide}.md)
  install(FILES ${CMAKE_BINARY_DIR}/packaging/${guide}.md DESTINATION ${telvaro_package_doc}
          COMPONENT collector)
endforeach()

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
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Telvaro developers <telvaro@localhost>")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "MELSEC Q-series modules polled, logged as CSV and published to an MQTT broker")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "telvaro-collector polls many MELSEC Q-series Ethernet modules over UDP (MC protocol 3E\nbatch read), writes every good reply as Telvaro's CSV line and publishes it to an MQTT\nbroker with at-least-once delivery that survives broker outages and restarts.")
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
