# Cross build for 64-bit Arm with Debian's cross compiler against the arm64 libraries of a
# multiarch system (dpkg --add-architecture arm64); `tools/dependencies arm64` installs both.
# The tests run under qemu's user-mode emulator, which CTest and the tests' own child
# processes start explicitly: binfmt_misc need not be set up.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
# The Debian package is for arm64, not for the machine that builds it, and so are Debian's
# build flags (dpkg-buildflags reads the architecture from here).
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
set(ENV{DEB_HOST_ARCH} arm64)

# Headers are shared between the architectures; libraries, pkg-config files and CMake
# package files come from the arm64 directories only.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)

# The arm64 loader and C library are those of the multiarch system, in their usual places.
# No -L /usr/aarch64-linux-gnu: with it, a forked child of an emulated program spins
# before its first system call (qemu 7.2).
find_program(BITRATE_QEMU qemu-aarch64 REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${BITRATE_QEMU})
