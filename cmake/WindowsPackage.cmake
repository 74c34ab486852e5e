# The portable archive for Windows users (`make dist-windows`): Telvaro-VERSION-win64.zip with
# the program, the simulator, both guides and a short text on starting it, in one folder.
install(TARGETS Telvaro telvaro-plcsim RUNTIME DESTINATION .)
# With the line ends that every Windows editor shows.
configure_file(${CMAKE_SOURCE_DIR}/win32/README-Windows.txt ${CMAKE_BINARY_DIR}/README-Windows.txt
               @ONLY NEWLINE_STYLE CRLF)
install(FILES ${CMAKE_BINARY_DIR}/README-Windows.txt DESTINATION .)
# The guides as web pages, which every Windows opens, with their pictures inside: the
# Markdown in docs/ is their source, made for Windows (win32/guide-for-windows.lua: the
# Windows steps instead of the Linux ones, no Linux collector, links to the pages), with
# tables that keep their words whole (win32/guide-style.html).
find_program(TELVARO_PANDOC pandoc REQUIRED)
set(telvaro_guides)
# The pictures the guides show, put inside each page.
set(telvaro_guide_pictures ${CMAKE_SOURCE_DIR}/docs/windows-main-window.png
    ${CMAKE_SOURCE_DIR}/docs/windows-settings-dialog.png
    ${CMAKE_SOURCE_DIR}/docs/windows-values-window.png)
foreach(guide guide guide-ja)
  if(guide STREQUAL "guide-ja")
    set(language ja)
  else()
    set(language en)
  endif()
  set(page ${CMAKE_BINARY_DIR}/docs/${guide}.html)
  add_custom_command(
    OUTPUT ${page}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/docs
    COMMAND ${TELVARO_PANDOC} --from=gfm --to=html5 --standalone --self-contained
            --resource-path=${CMAKE_SOURCE_DIR}/docs --metadata pagetitle=Telvaro
            --metadata lang=${language} --lua-filter=${CMAKE_SOURCE_DIR}/win32/guide-for-windows.lua
            --include-in-header=${CMAKE_SOURCE_DIR}/win32/guide-style.html
            --output=${page} ${CMAKE_SOURCE_DIR}/docs/${guide}.md
    DEPENDS ${CMAKE_SOURCE_DIR}/docs/${guide}.md ${telvaro_guide_pictures}
            ${CMAKE_SOURCE_DIR}/win32/guide-for-windows.lua ${CMAKE_SOURCE_DIR}/win32/guide-style.html
    COMMENT "The guide ${guide}.html"
    VERBATIM)
  list(APPEND telvaro_guides ${page})
endforeach()
add_custom_target(telvaro_guides ALL DEPENDS ${telvaro_guides})
install(FILES ${telvaro_guides} DESTINATION docs)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME Telvaro)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME "Telvaro-${PROJECT_VERSION}-win64")
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
# Only what the lines above install: not GoogleTest's own install rules.
set(CPACK_COMPONENTS_ALL Unspecified)
include(CPack)
