# windows_dlls.cmake - the 32-bit Windows DLL pair, set up after the targets
# brontal and ilbmfilter exist.
#
# brontal.dll exports the host services at their ordinals and by name, and
# its own helpers at 300 on (brontal/brontal.def). The import library that
# the module and the tests link is made from the same list with every
# function marked NONAME, so that an importer binds by ordinal alone.
#
# ilbmfilter.dll exports DllMain at 1 and the entry points at 100 to 103
# (entry/ilbmfilter.def), by their plain names. It is linked without the C
# runtime's start-up files: DllMain is its entry point, and it imports the
# kernel by ordinal and from the C runtime only the functions it calls.

set_target_properties(brontal ilbmfilter PROPERTIES PREFIX "")

# The exports of the .def files by their plain names (the attribute of
# ilbm_filter.h exports the same functions once more, decorated with their
# argument sizes, unless the link drops those).
set(ILBM_DLL_LINK_OPTIONS -Wl,--kill-at)

target_sources(brontal PRIVATE ${PROJECT_SOURCE_DIR}/brontal/brontal.def)
target_link_options(brontal PRIVATE ${ILBM_DLL_LINK_OPTIONS})

# The import libraries come from the .def files, in place of the ones the
# link writes: those know the functions by the plain names alone, while a
# caller's object asks for the names with the argument sizes.
function(ilbm_import_library target def)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_DLLTOOL} -k -d ${def} -D $<TARGET_FILE_NAME:${target}>
            -l $<TARGET_LINKER_FILE:${target}>
    COMMENT "Import library of $<TARGET_FILE_NAME:${target}> from ${def}"
    VERBATIM)
endfunction()

# The kernel's binds by ordinal alone.
file(READ ${PROJECT_SOURCE_DIR}/brontal/brontal.def ILBM_BRONTAL_DEF)
string(REGEX REPLACE "(@[0-9]+)\n" "\\1 NONAME\n" ILBM_BRONTAL_DEF "${ILBM_BRONTAL_DEF}")
file(WRITE ${PROJECT_BINARY_DIR}/brontal-ordinals.def "${ILBM_BRONTAL_DEF}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${PROJECT_SOURCE_DIR}/brontal/brontal.def)
ilbm_import_library(brontal ${PROJECT_BINARY_DIR}/brontal-ordinals.def)

target_sources(ilbmfilter PRIVATE ${PROJECT_SOURCE_DIR}/entry/ilbmfilter.def)
target_link_options(ilbmfilter PRIVATE ${ILBM_DLL_LINK_OPTIONS}
  -nostdlib -Wl,--entry=_DllMain@12)
target_link_libraries(ilbmfilter PRIVATE msvcrt gcc)
ilbm_import_library(ilbmfilter ${PROJECT_SOURCE_DIR}/entry/ilbmfilter.def)
