# platform.cmake - what differs between the platforms before any target is
# made: 64-bit file positions on the 32-bit platforms, and for Windows the
# folder the DLLs and programs come out in and how the tests run (Wine).

# A 32-bit off_t (32-bit Linux, the Windows C runtime) cannot even tell the
# kernel that a file is longer than its handles reach; with 64 bits it sees
# such a length and refuses it.
add_compile_definitions(_FILE_OFFSET_BITS=64)

if(WIN32)
  # Programs find their DLLs beside them: everything goes into bin/.
  set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)
  # The programs carry their C++ runtime, so that only the C runtime and the
  # system's own DLLs have to be found.
  add_link_options(-static)
  # A function called with the wrong calling convention is a link error, not
  # a silent "fixup" that corrupts the stack at run time.
  add_link_options(-Wl,--disable-stdcall-fixup)

  if(CMAKE_CROSSCOMPILING AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
    # Test programs run under Wine, in a Wine folder of this build's own.
    find_program(ILBM_WINE NAMES wine)
    find_program(ILBM_WINESERVER NAMES wineserver)
    if(ILBM_WINE AND ILBM_WINESERVER)
      configure_file(${PROJECT_SOURCE_DIR}/cmake/wine-run.in ${PROJECT_BINARY_DIR}/wine-run
                     @ONLY FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
                     GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
      set(CMAKE_CROSSCOMPILING_EMULATOR ${PROJECT_BINARY_DIR}/wine-run)
    else()
      message(STATUS "No wine: the Windows tests can be built but not run here")
    endif()
  endif()
endif()
