# Cross build for 32-bit Windows:
#   cmake -S . -B build-win32 --toolchain cmake/toolchain-mingw32.cmake
set(CMAKE_SYSTEM_PROCESSOR i686)
set(QUELLIX_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw.cmake)

# Single and double precision in SSE registers, as on every 64-bit target, so
# that the figures are rounded exactly where the code rounds them and not
# kept wider in the x87 unit. Every processor Windows still runs on has SSE2.
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")
