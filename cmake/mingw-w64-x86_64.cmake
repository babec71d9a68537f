# Cross-building the Windows program with mingw-w64 (64 bits, POSIX threads: the win32-thread
# variant of the compiler has no std::thread).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ZENTUP_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ZENTUP_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZENTUP_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${ZENTUP_MINGW_TRIPLET}-windres)

# Only the cross toolchain's own folders: nothing of the host's /usr/include or /usr/lib.
set(CMAKE_FIND_ROOT_PATH /usr/${ZENTUP_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The programs run on a Windows machine with nothing installed: the C++ runtime, libgcc and
# winpthread are linked in. System DLLs stay DLLs (their import libraries are static archives).
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")

# Tests run the programs under Wine.
find_program(ZENTUP_WINE wine)
if(ZENTUP_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${ZENTUP_WINE})
endif()
