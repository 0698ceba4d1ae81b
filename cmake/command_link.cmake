# command_link.cmake - how the `ilbm` command is linked (ILBM_COMMAND_LINK).
#
# A run of the command on a small picture is over in a millisecond or two,
# and loading shared libraries took half of it: each library looked for in
# every folder of the search path, then its symbols bound. So by default the
# command carries the code of the module, the picture library, the host
# kernel and the inspect library itself, built from the same objects as the
# shared libraries (which stay as they are for the hosts and the tests):
#
#   static   the whole program linked statically (a position-independent
#            static executable, -static-pie): no dynamic loader runs at all.
#            Needs the static archives of libpng, zlib, libdeflate (where
#            it is used) and the C library.
#   private  the project's code and (but under the sanitizers) the C++
#            runtime linked in; the C library, libpng, zlib and libdeflate
#            shared, found through the system's cache, with no search path
#            of its own.
#   shared   against the project's shared libraries, as the hosts are.
#   auto     (the default) static where it links, else private; private
#            under the sanitizers, whose runtimes want a dynamic program.
#
# Expects the targets of the command's libraries and the list BRONTAL_SOURCES.

set(ILBM_COMMAND_LINK auto CACHE STRING
    "How the ilbm command is linked: auto, static, private or shared")
set_property(CACHE ILBM_COMMAND_LINK PROPERTY STRINGS auto static private shared)
if(NOT ILBM_COMMAND_LINK MATCHES "^(auto|static|private|shared)$")
  message(FATAL_ERROR "ILBM_COMMAND_LINK is auto, static, private or shared, not '${ILBM_COMMAND_LINK}'")
endif()

set(ILBM_COMMAND_LINK_USED ${ILBM_COMMAND_LINK})
set(ILBM_SANITIZED OFF)
if(ILBM_SANITIZE OR ILBM_SANITIZE_THREAD OR ILBM_BUILD_FUZZ)
  set(ILBM_SANITIZED ON)
endif()
if(ILBM_COMMAND_LINK STREQUAL "static" AND ILBM_SANITIZED)
  message(FATAL_ERROR "ILBM_COMMAND_LINK=static does not mix with the sanitizers: use private")
endif()

if(ILBM_COMMAND_LINK MATCHES "^(auto|static)$" AND NOT ILBM_SANITIZED)
  # The archives themselves, not the shared libraries find_package found.
  find_library(ILBM_PNG_ARCHIVE NAMES libpng16.a libpng.a)
  find_library(ILBM_ZLIB_ARCHIVE NAMES libz.a)
  set(ILBM_STATIC_ARCHIVES ${ILBM_PNG_ARCHIVE} ${ILBM_ZLIB_ARCHIVE})
  set(ILBM_STATIC_MISSING OFF)
  if(LIBDEFLATE_FOUND)
    find_library(ILBM_DEFLATE_ARCHIVE NAMES libdeflate.a HINTS ${LIBDEFLATE_LIBRARY_DIRS})
    if(ILBM_DEFLATE_ARCHIVE)
      list(APPEND ILBM_STATIC_ARCHIVES ${ILBM_DEFLATE_ARCHIVE})
    else()
      set(ILBM_STATIC_MISSING ON)
    endif()
  endif()
  set(ILBM_STATIC_LINKS OFF)
  if(ILBM_PNG_ARCHIVE AND ILBM_ZLIB_ARCHIVE AND NOT ILBM_STATIC_MISSING)
    include(CheckCXXSourceCompiles)
    set(CMAKE_REQUIRED_LINK_OPTIONS -static-pie)
    set(CMAKE_REQUIRED_LIBRARIES ${ILBM_STATIC_ARCHIVES} m Threads::Threads)
    set(CMAKE_REQUIRED_INCLUDES ${PNG_INCLUDE_DIRS})
    set(CMAKE_REQUIRED_FLAGS -fPIE)
    set(CMAKE_REQUIRED_QUIET ON)
    check_cxx_source_compiles([[
      #include <png.h>
      #include <thread>
      int main() {
          std::thread t([] {});
          t.join();
          png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
          png_destroy_write_struct(&png, nullptr);
          return 0;
      }]] ILBM_STATIC_PIE_LINKS)
    unset(CMAKE_REQUIRED_LINK_OPTIONS)
    unset(CMAKE_REQUIRED_LIBRARIES)
    unset(CMAKE_REQUIRED_INCLUDES)
    unset(CMAKE_REQUIRED_FLAGS)
    unset(CMAKE_REQUIRED_QUIET)
    set(ILBM_STATIC_LINKS ${ILBM_STATIC_PIE_LINKS})
  endif()
  # A run on a small picture is over in about a millisecond, and mapping the
  # program's code in 64 KiB windows as it first runs was a good part of it.
  # lld places the functions the usual runs execute (cli/hot_functions.txt,
  # made by bench/hot_functions) side by side, in a handful of windows; a
  # function the list does not name goes where the linker puts it anyway.
  set(ILBM_HOT_FUNCTIONS ${PROJECT_SOURCE_DIR}/cli/hot_functions.txt)
  set(ILBM_CODE_ORDER_OPTIONS -fuse-ld=lld -Wl,--symbol-ordering-file=${ILBM_HOT_FUNCTIONS}
                              -Wl,--no-warn-symbol-ordering)
  # The program is run, not only linked: lld links a 32-bit x86 static-pie
  # program that crashes at its start.
  if(ILBM_STATIC_LINKS AND NOT CMAKE_CROSSCOMPILING)
    include(CheckCXXSourceRuns)
    set(CMAKE_REQUIRED_LINK_OPTIONS -static-pie ${ILBM_CODE_ORDER_OPTIONS})
    set(CMAKE_REQUIRED_FLAGS -fPIE)
    set(CMAKE_REQUIRED_QUIET ON)
    check_cxx_source_runs([[
      #include <cstdio>
      #include <string>
      int main(int argc, char **) {
          std::string said = "a static program of " + std::to_string(argc) + " argument";
          return std::puts(said.c_str()) < 0;
      }]] ILBM_CODE_ORDER_RUNS)
    unset(CMAKE_REQUIRED_LINK_OPTIONS)
    unset(CMAKE_REQUIRED_FLAGS)
    unset(CMAKE_REQUIRED_QUIET)
  endif()
  if(ILBM_STATIC_LINKS)
    set(ILBM_COMMAND_LINK_USED static)
  elseif(ILBM_COMMAND_LINK STREQUAL "static")
    message(FATAL_ERROR "ILBM_COMMAND_LINK=static: no static libpng, zlib (and libdeflate, when "
                        "found) that link into a static program (Debian: libpng-dev, zlib1g-dev, "
                        "libdeflate-dev, libc6-dev)")
  else()
    set(ILBM_COMMAND_LINK_USED private)
  endif()
elseif(ILBM_COMMAND_LINK STREQUAL "auto")
  set(ILBM_COMMAND_LINK_USED private)
endif()
if(ILBM_CODE_ORDER_RUNS AND ILBM_COMMAND_LINK_USED STREQUAL "static")
  message(STATUS "The ilbm command is linked static, its usual code side by side (lld)")
else()
  message(STATUS "The ilbm command is linked ${ILBM_COMMAND_LINK_USED}")
endif()

if(ILBM_COMMAND_LINK_USED STREQUAL "shared")
  # The format layer's kernels are hidden inside the libraries: the command
  # takes its own copy of them.
  target_sources(ilbm PRIVATE $<TARGET_OBJECTS:ilbm_format_objects>)
  target_link_libraries(ilbm PRIVATE ilbmfilter brontal ilbminspect ilbmpicture PNG::PNG
                        Threads::Threads)
  if(LIBDEFLATE_FOUND)
    target_link_libraries(ilbm PRIVATE PkgConfig::LIBDEFLATE)
  endif()
  set_target_properties(ilbm PROPERTIES INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
  return()
endif()

# The objects of the module (with the format layer both libraries share),
# of the picture library and of the host kernel, as one program.
target_sources(ilbm PRIVATE ${ILBM_MODULE_OBJECTS} $<TARGET_OBJECTS:ilbm_picture_objects>
               ${BRONTAL_SOURCES})
target_include_directories(ilbm PRIVATE
  $<TARGET_PROPERTY:brontal,INCLUDE_DIRECTORIES>
  $<TARGET_PROPERTY:ilbmpicture,INTERFACE_INCLUDE_DIRECTORIES>
  $<TARGET_PROPERTY:ilbmfilter,INTERFACE_INCLUDE_DIRECTORIES>)
target_link_libraries(ilbm PRIVATE ilbminspect Threads::Threads)
# Nothing of the program is looked for in the build's folders.
set_target_properties(ilbm PROPERTIES SKIP_BUILD_RPATH ON INSTALL_RPATH "")
target_link_options(ilbm PRIVATE -Wl,-O1 -Wl,--as-needed)

if(ILBM_COMMAND_LINK_USED STREQUAL "static")
  target_link_libraries(ilbm PRIVATE ${ILBM_STATIC_ARCHIVES} m)
  target_include_directories(ilbm PRIVATE ${PNG_INCLUDE_DIRS})
  set_target_properties(ilbm PROPERTIES POSITION_INDEPENDENT_CODE ON)
  target_link_options(ilbm PRIVATE -static-pie)
  if(ILBM_CODE_ORDER_RUNS)
    target_link_options(ilbm PRIVATE ${ILBM_CODE_ORDER_OPTIONS})
    set_property(TARGET ilbm APPEND PROPERTY LINK_DEPENDS ${ILBM_HOT_FUNCTIONS})
  endif()
else()
  target_link_libraries(ilbm PRIVATE PNG::PNG)
  if(LIBDEFLATE_FOUND)
    target_link_libraries(ilbm PRIVATE PkgConfig::LIBDEFLATE)
  endif()
  # The sanitizers' runtimes bring their own operator new and delete.
  if(NOT ILBM_SANITIZED)
    target_link_options(ilbm PRIVATE -static-libstdc++ -static-libgcc)
  endif()
endif()
