# The portable archive for Windows users (`make dist-windows`): Telvaro-VERSION-win64.zip with
# the program, the simulator, both guides and a short text on starting it, in one folder.
install(TARGETS Telvaro telvaro-plcsim RUNTIME DESTINATION .)
# With the line ends that every Windows editor shows.
configure_file(${CMAKE_SOURCE_DIR}/win32/README-Windows.txt ${CMAKE_BINARY_DIR}/README-Windows.txt
               @ONLY NEWLINE_STYLE CRLF)
install(FILES ${CMAKE_BINARY_DIR}/README-Windows.txt DESTINATION .)
install(FILES ${CMAKE_SOURCE_DIR}/docs/guide.md ${CMAKE_SOURCE_DIR}/docs/guide-ja.md
        DESTINATION docs)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME Telvaro)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME "Telvaro-${PROJECT_VERSION}-win64")
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
# Only what the lines above install: not GoogleTest's own install rules.
set(CPACK_COMPONENTS_ALL Unspecified)
include(CPack)
