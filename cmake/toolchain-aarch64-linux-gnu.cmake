# Cross build for 64-bit Arm Linux with Debian's cross compiler, against the arm64 multiarch
# libraries (dpkg --add-architecture arm64; scripts/setup installs them). Test binaries run under
# qemu-aarch64 with the multiarch loader /lib/ld-linux-aarch64.so.1.
#
#   cmake -S . -B build/aarch64 -G Ninja \
#         -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-aarch64-linux-gnu.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

# Multiarch: libraries live in /usr/lib/aarch64-linux-gnu (and /lib/aarch64-linux-gnu); with the
# library architecture set, find_library and find_package look in those triplet folders of the
# ordinary prefixes and never in the host's x86_64 ones. Headers are shared with the host
# (/usr/include), so no sysroot is set.
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
# Never let a host library satisfy a cross link.
list(APPEND CMAKE_IGNORE_PATH /usr/lib/x86_64-linux-gnu /lib/x86_64-linux-gnu)

# No -L to the cross sysroot here: its libc mixed with the multiarch loader hangs at the first
# pthread_create. The binaries' RUNPATH and the loader's multiarch search find everything else.
find_program(ZUBO_QEMU_AARCH64 qemu-aarch64 REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${ZUBO_QEMU_AARCH64})
