# telvaro_add_gtest(TARGET): a GoogleTest program as tests. Natively each test is a CTest
# test of its own. Where a start costs much, the program runs once for all of its tests: in
# a sanitizer build, and in a cross build for Windows, where it runs under wine64 in the one
# wine prefix of this build, made before the first and shut down after the last (the
# fixture `wine`).
if(CMAKE_CROSSCOMPILING)
  if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
    message(FATAL_ERROR "No wine64 to run the Windows tests: run scripts/install-deps.sh")
  endif()
  get_filename_component(telvaro_wine_dir ${CMAKE_CROSSCOMPILING_EMULATOR} DIRECTORY)
  find_program(TELVARO_WINESERVER NAMES wineserver HINTS ${telvaro_wine_dir} REQUIRED)
  set(TELVARO_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
  set(TELVARO_WINE_ENVIRONMENT
    WINEPREFIX=${TELVARO_WINEPREFIX} WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml= DISPLAY=)
endif()

function(telvaro_add_gtest target)
  if(NOT CMAKE_CROSSCOMPILING AND NOT TELVARO_SANITIZE)
    gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST)
    return()
  endif()
  if(NOT CMAKE_CROSSCOMPILING)
    add_test(NAME ${target} COMMAND ${target})
    set_tests_properties(${target} PROPERTIES TIMEOUT 300)
    return()
  endif()
  add_test(NAME ${target} COMMAND ${target})
  set_tests_properties(${target} PROPERTIES FIXTURES_REQUIRED wine TIMEOUT 300
                       ENVIRONMENT "${TELVARO_WINE_ENVIRONMENT}")
endfunction()

# The wine prefix, made once per test run with the font substitutes and the DPI of the
# tests (cmake/wine-prefix.sh), and its server ended at once afterwards (it would linger),
# then waited for.
function(telvaro_add_wine_fixture)
  add_test(NAME wine_prefix COMMAND ${CMAKE_SOURCE_DIR}/cmake/wine-prefix.sh
                                    ${CMAKE_CROSSCOMPILING_EMULATOR})
  add_test(NAME wine_shutdown COMMAND sh -c "\"$0\" -k; \"$0\" -w" ${TELVARO_WINESERVER})
  set_tests_properties(wine_prefix PROPERTIES FIXTURES_SETUP wine TIMEOUT 300
                       ENVIRONMENT "${TELVARO_WINE_ENVIRONMENT}")
  set_tests_properties(wine_shutdown PROPERTIES FIXTURES_CLEANUP wine
                       ENVIRONMENT "${TELVARO_WINE_ENVIRONMENT}")
endfunction()
