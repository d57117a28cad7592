# Cross build for 64-bit Windows with the MinGW-w64 compilers of the posix
# thread model (std::thread, std::this_thread::sleep_for on winpthreads).
# Used by the windows preset; the programs are linked statically, so that
# they need no DLL beyond those of Windows itself.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CE_SORT_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${CE_SORT_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${CE_SORT_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${CE_SORT_MINGW_PREFIX}-windres)
set(CMAKE_OBJDUMP ${CE_SORT_MINGW_PREFIX}-objdump)

set(CMAKE_FIND_ROOT_PATH /usr/${CE_SORT_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Every program and test binary runs here under Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)

# Static libgcc, libstdc++ and winpthread: nothing to ship beside the .exe.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
