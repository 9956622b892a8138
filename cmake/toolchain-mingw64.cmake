# Cross-builds the back end for x86-64 Windows with Debian's MinGW-w64; the programs run under Wine.
#
#   cmake -S . -B build-windows -G Ninja --toolchain cmake/toolchain-mingw64.cmake \
#         -DSELVOR_WINDOWS_DEPS=<prefix written by scripts/build-windows-deps>
#
# scripts/windows-test does all of this.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

# The "posix" flavour of the compiler: its C++ library has std::thread and std::mutex, which the
# "win32" flavour of GCC 12 lacks.
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

# Toolchain files are read again for every compile check; these variables go along.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES SELVOR_WINDOWS_DEPS)
if(NOT SELVOR_WINDOWS_DEPS)
  message(FATAL_ERROR "Set SELVOR_WINDOWS_DEPS to the prefix that scripts/build-windows-deps fills")
endif()

# Libraries and headers come only from the MinGW tree (zlib) and the prefix of our own builds;
# programs (pkg-config, Python, the fixture tools) come from the host.
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 ${SELVOR_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(ENV{PKG_CONFIG_LIBDIR} "${SELVOR_WINDOWS_DEPS}/lib/pkgconfig:/usr/x86_64-w64-mingw32/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
set(ZLIB_USE_STATIC_LIBS ON)

# Every program is one self-contained .exe: no MinGW runtime DLLs to put beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# CTest runs the Windows programs (and GoogleTest's test discovery) through Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/lib/wine/wine64)
