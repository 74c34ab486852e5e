# cmake -DGUIDE=guide.md -DSUMMARY=... -DPANDOC=pandoc -DVERSION=0.1 -DCHANGELOG=changelog
#       -DOUT=folder -P ManPage.cmake
# telvaro-collector(8) from the guide's collector chapter, and the changelog gzipped, both
# without time stamps so that a rebuild gives the same bytes.
file(READ ${GUIDE} text)
string(REGEX MATCH "\n## [0-9]+\\. telvaro-collector\n.*" chapter "${text}")
if(NOT chapter)
  message(FATAL_ERROR "${GUIDE} has no chapter \"telvaro-collector\"")
endif()
# The chapter's own heading is the page's title; its sections become the page's.
string(REGEX REPLACE "^\n## [0-9]+\\. telvaro-collector\n" "" chapter "${chapter}")
string(REGEX REPLACE "\n### [0-9.]+ " "\n## " chapter "${chapter}")
string(REGEX REPLACE "\n## telvaro-collector: messages\n" "\n# MESSAGES\n" chapter "${chapter}")
file(WRITE ${OUT}/telvaro-collector.8.md
     "# NAME\n\ntelvaro-collector - ${SUMMARY}\n\n# DESCRIPTION\n${chapter}")
execute_process(
  COMMAND ${PANDOC} -f markdown -t man -s -M title=TELVARO-COLLECTOR -M section=8
          -M "footer=telvaro-collector ${VERSION}" -M "header=Telvaro"
          --lua-filter=${CMAKE_CURRENT_LIST_DIR}/ManTables.lua
          -o ${OUT}/telvaro-collector.8 ${OUT}/telvaro-collector.8.md
  RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "pandoc could not make the manual page")
endif()
foreach(pair "telvaro-collector.8;${OUT}/telvaro-collector.8" "changelog;${CHANGELOG}")
  list(GET pair 0 name)
  list(GET pair 1 from)
  execute_process(COMMAND gzip -9nc ${from} OUTPUT_FILE ${OUT}/${name}.gz RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip failed on ${from}")
  endif()
endforeach()
