# Cross build for 64-bit Windows with Debian's mingw-w64 (posix threads), run under wine64.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TELVARO_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TELVARO_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TELVARO_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${TELVARO_MINGW}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${TELVARO_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# No mingw runtime DLLs to ship or to find under wine.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# CTest runs the test programs through wine64; Debian keeps its loader outside PATH.
find_program(TELVARO_WINE64 NAMES wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH)
find_program(TELVARO_WINE64 NAMES wine64)
if(TELVARO_WINE64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TELVARO_WINE64})
endif()
