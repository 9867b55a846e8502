# Cross build for aarch64 Linux with Debian's cross compiler
# (g++-aarch64-linux-gnu), linked statically so that qemu-aarch64-static runs
# the programs, the tests among them, without a target root file system.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64-static)

# The target's libraries: the C library of the cross compiler's, and the
# decoders' static ones that packaging/target_libraries.sh unpacks from
# Debian's packages for the target, given as -DQUARN_TARGET_ROOT=<its root>.
# The host's own directories are never searched.
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu ${QUARN_TARGET_ROOT})
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QUARN_TARGET_ROOT)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
