# Cross-building the host for 64-bit Windows with Debian's MinGW-w64 (POSIX thread model), the
# test programs run under Wine. Used by scripts/tester-windows.sh:
#   cmake -S hote -B build/windows/hote -DCMAKE_TOOLCHAIN_FILE=hote/cmake/mingw-w64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TAVISEN_CIBLE_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TAVISEN_CIBLE_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TAVISEN_CIBLE_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${TAVISEN_CIBLE_MINGW}-windres)

# Libraries, headers and packages come from the MinGW tree only: a Linux header or library found
# by accident compiles, then fails in ways that are hard to trace back.
set(CMAKE_FIND_ROOT_PATH /usr/${TAVISEN_CIBLE_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Static runtime: the programs then need no MinGW DLLs beside them, under Wine or on Windows.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Debian 12 ships Wine's 64-bit loader here only (no /usr/bin/wine64).
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/lib/wine/wine64)

# nlohmann-json is header-only and platform-neutral, but /usr/include must never reach a MinGW
# include path (glibc's headers would shadow MinGW's); this package folder exposes it alone.
set(nlohmann_json_DIR ${CMAKE_CURRENT_LIST_DIR}/mingw-w64/nlohmann_json CACHE PATH
    "nlohmann-json pour MinGW-w64")
