# What both Windows cross builds share; the two toolchain files beside it set
# QUELLIX_MINGW_TRIPLE and include this. Debian's MinGW-w64 compilers in
# their posix flavour, whose C++ library has std::thread.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER ${QUELLIX_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QUELLIX_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${QUELLIX_MINGW_TRIPLE}-windres)

# Libraries and headers of the target only; programs of the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${QUELLIX_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The C and C++ runtimes and the thread library linked in: each .exe runs on
# a plain Windows by itself.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
