# Cross-builds Windows x86-64 programs with Debian's mingw-w64 (posix threads)
# against Windows' own ODBC (odbc32). Qt for Windows is not to be had here, so
# this build leaves out everything with a window:
#   cmake -S . -B build/windows -G Ninja \
#         -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
# scripts/test-windows.sh builds this way and runs the tests under Wine.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${MINGW_TRIPLET}-windres)

# Headers and libraries come from the mingw-w64 tree only, so that unixODBC's
# sql.h on this machine can never stand in for Windows' own.
set(CMAKE_FIND_ROOT_PATH /usr/${MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Self-contained programs: no mingw runtime DLLs to carry along or to find.
# FindODBC names libodbc32.a, which CMake wraps in -Bstatic ... -Bdynamic;
# ending the link line static keeps libstdc++ and winpthread static too.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_LINK_SEARCH_END_STATIC ON)

# Without Qt for Windows, only the layers without a window are built.
set(LOGCOMPRESS_WITH_QT OFF CACHE BOOL "Build the windows, the program and the stand-in (needs Qt 6)")

# ctest runs the test programs through Wine where it is installed. Debian
# keeps the 64-bit loader off the PATH.
find_program(LOGCOMPRESS_WINE64 NAMES wine64 PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(LOGCOMPRESS_WINE64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh ${LOGCOMPRESS_WINE64})
endif()
