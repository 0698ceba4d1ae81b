# 32-bit x86 Linux on a 64-bit Debian machine (g++-multilib and the :i386
# packages of libpng, zlib and googletest):
#   cmake -S . -B build-linux32 -DCMAKE_TOOLCHAIN_FILE=cmake/i686-linux-gnu.cmake
# The programs run on the build machine itself, so this is not a cross build.
set(CMAKE_C_FLAGS_INIT "-m32")
set(CMAKE_CXX_FLAGS_INIT "-m32")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m32")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-m32")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-m32")
# Where Debian keeps the i386 libraries and their CMake files.
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
# pkg-config looks at the 32-bit libraries' descriptions only.
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/i386-linux-gnu/pkgconfig:/usr/share/pkgconfig")
