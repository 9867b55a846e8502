# Cross build for s390x Linux with Debian's cross compiler
# (g++-s390x-linux-gnu), linked statically so that qemu-s390x-static runs
# the programs, the tests among them, without a target root file system.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(CMAKE_C_COMPILER s390x-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER s390x-linux-gnu-g++)
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-s390x-static)

# The target's libraries: the C library of the cross compiler's, and the
# decoders' static ones that packaging/target_libraries.sh unpacks from
# Debian's packages for the target, given as -DQUARN_TARGET_ROOT=<its root>.
# The host's own directories are never searched.
set(CMAKE_FIND_ROOT_PATH /usr/s390x-linux-gnu ${QUARN_TARGET_ROOT})
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QUARN_TARGET_ROOT)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
