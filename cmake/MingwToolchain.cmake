# Cross build for Windows with mingw-w64's POSIX-thread compilers (std::thread and std::mutex
# need them), for the processor the including toolchain file sets in CMAKE_SYSTEM_PROCESSOR
# (x86_64 or i686). Used by scripts/build-windows.sh; see the README.
set(CMAKE_SYSTEM_NAME Windows)

set(OSTREL_MINGW_TRIPLE ${CMAKE_SYSTEM_PROCESSOR}-w64-mingw32)
set(CMAKE_C_COMPILER ${OSTREL_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${OSTREL_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${OSTREL_MINGW_TRIPLE}-windres)

# Headers and libraries come from the mingw-w64 tree only; programs (windres, the emulator)
# from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${OSTREL_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
