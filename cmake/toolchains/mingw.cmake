# What both MinGW-w64 toolchains share: the compilers and the resource compiler
# named by their target triplet, and a search for libraries and headers in the
# target's own root only (never the build machine's). The compilers are the
# POSIX-threads flavour: GCC 12's other (win32) one has no std::mutex, which
# GoogleTest needs; the program itself uses only the Win32 threads.
set(CMAKE_C_COMPILER ${ULVO_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ULVO_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${ULVO_MINGW_TRIPLET}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${ULVO_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
