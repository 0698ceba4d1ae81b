# dll_tables.cmake - the export and import tables of the DLL pair, as objdump
# shows them, must be exactly these:
#   cmake -DOBJDUMP=objdump -DFILTER=ilbmfilter.dll -DKERNEL=brontal.dll -P dll_tables.cmake
#
# ilbmfilter.dll exports DllMain and the four entry points at their ordinals
# and by name, starts at DllMain itself (no start-up code of the C runtime),
# keeps no writable data of its own, and imports the host services from
# brontal.dll by ordinal alone and nothing but memory and string functions
# of the C runtime. brontal.dll exports the host services at their ordinals
# and its own helpers at 300 to 304, all by name too.

cmake_minimum_required(VERSION 3.22)

set(FILTER_EXPORTS 1:DllMain 100:fltInfo 101:fltLoad 102:fltSave 103:fltDeletePage)
set(KERNEL_EXPORTS
    126:HostSetBitmapPalette 162:HostGetFixedPalette 174:HostAllocPalette
    179:HostFreePalette 188:HostClose 189:HostOpen 190:HostRead 191:HostSeek 192:HostWrite
    221:HostSetBitmapOrder 282:HostAlloc 283:HostFree
    300:BrontalCreateBitmap 301:BrontalDestroyBitmap 302:BrontalBlockSize
    303:BrontalResultName 304:BrontalResultText)
# The host services by ordinal: every service but the helpers.
set(SERVICE_ORDINALS 126 162 174 179 188 189 190 191 192 221 282 283)
set(C_RUNTIME_FUNCTIONS memchr memcmp memcpy memmove memset strchr strcmp strlen strncmp)

set(failures "")
macro(fail text)
  string(APPEND failures "  ${text}\n")
endmacro()

# The lines that objdump prints with option for dll, as a list, with the
# brackets and semicolons that would upset CMake's lists made ( ) and ,.
function(objdump_lines option dll out)
  execute_process(COMMAND ${OBJDUMP} ${option} ${dll} OUTPUT_VARIABLE text RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${OBJDUMP} ${option} ${dll} failed")
  endif()
  string(REPLACE ";" "," text "${text}")
  string(REPLACE "[" "(" text "${text}")
  string(REPLACE "]" ")" text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  set(${out} "${lines}" PARENT_SCOPE)
endfunction()

# Reads objdump -p of dll into <prefix>_EXPORTS (ordinal:name, by ordinal),
# <prefix>_ORDINALS (every ordinal of the export address table),
# <prefix>_IMPORTS (dll:ordinal-or-hint:name), <prefix>_ENTRY (true when the
# entry point is the function at ordinal 1) and <prefix>_WRITABLE (sections
# of writable data other than the import address table).
function(read_tables dll prefix)
  objdump_lines(-p ${dll} lines)
  set(state "")
  set(base 0)
  set(entry "")
  set(first "")
  set(exports "")
  set(ordinals "")
  set(imports "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^AddressOfEntryPoint[ \t]+0*([0-9a-fA-F]+)")
      string(TOLOWER "${CMAKE_MATCH_1}" entry)
    elseif(line MATCHES "^Ordinal Base[ \t]+([0-9]+)")
      set(base ${CMAKE_MATCH_1})
    elseif(line MATCHES "^Export Address Table -- ")
      set(state eat)
    elseif(line MATCHES "^\\(Ordinal/Name Pointer\\) Table")
      set(state names)
    elseif(line MATCHES "^\tDLL Name: (.+)$")
      string(TOLOWER "${CMAKE_MATCH_1}" from)
      set(state imports)
    elseif(line STREQUAL "")
      if(state STREQUAL "names" OR state STREQUAL "imports")
        set(state "")
      endif()
    elseif(state STREQUAL "eat" AND line MATCHES "\\+base\\( *([0-9]+)\\) 0*([0-9a-fA-F]+) ")
      list(APPEND ordinals ${CMAKE_MATCH_1})
      if(CMAKE_MATCH_1 EQUAL 1)
        string(TOLOWER "${CMAKE_MATCH_2}" first)
      endif()
    elseif(state STREQUAL "names" AND line MATCHES "^\t\\( *([0-9]+)\\) (.+)$")
      math(EXPR ordinal "${CMAKE_MATCH_1} + ${base}")
      list(APPEND exports "${ordinal}:${CMAKE_MATCH_2}")
    elseif(state STREQUAL "imports" AND line MATCHES "^\t[0-9a-fA-F]+\t +([0-9]+) +(.+)$")
      list(APPEND imports "${from}:${CMAKE_MATCH_1}:${CMAKE_MATCH_2}")
    endif()
  endforeach()

  objdump_lines(-h ${dll} lines)
  set(section "")
  set(writable "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^ +[0-9]+ ([^ ]+) ")
      set(section ${CMAKE_MATCH_1})
    elseif(section AND line MATCHES "ALLOC")
      if(NOT line MATCHES "READONLY" AND NOT section STREQUAL ".idata")
        list(APPEND writable ${section})
      endif()
      set(section "")
    endif()
  endforeach()

  list(SORT exports COMPARE NATURAL)
  list(SORT ordinals COMPARE NATURAL)
  set(${prefix}_EXPORTS "${exports}" PARENT_SCOPE)
  set(${prefix}_ORDINALS "${ordinals}" PARENT_SCOPE)
  set(${prefix}_IMPORTS "${imports}" PARENT_SCOPE)
  set(${prefix}_WRITABLE "${writable}" PARENT_SCOPE)
  if(entry AND entry STREQUAL first)
    set(${prefix}_ENTRY TRUE PARENT_SCOPE)
  else()
    set(${prefix}_ENTRY FALSE PARENT_SCOPE)
  endif()
endfunction()

# The ordinals of a list of ordinal:name pairs.
function(ordinals_of pairs out)
  set(result "")
  foreach(pair IN LISTS pairs)
    string(REGEX REPLACE ":.*" "" ordinal "${pair}")
    list(APPEND result ${ordinal})
  endforeach()
  set(${out} "${result}" PARENT_SCOPE)
endfunction()

read_tables(${FILTER} FILTER)
read_tables(${KERNEL} KERNEL)

set(FILTER_EXPORTS_WANTED ${FILTER_EXPORTS})
set(KERNEL_EXPORTS_WANTED ${KERNEL_EXPORTS})
list(SORT FILTER_EXPORTS_WANTED COMPARE NATURAL)
list(SORT KERNEL_EXPORTS_WANTED COMPARE NATURAL)
foreach(side FILTER KERNEL)
  if(NOT "${${side}_EXPORTS}" STREQUAL "${${side}_EXPORTS_WANTED}")
    fail("${${side}} exports by name ${${side}_EXPORTS}, not ${${side}_EXPORTS_WANTED}")
  endif()
  ordinals_of("${${side}_EXPORTS_WANTED}" wantedOrdinals)
  if(NOT "${${side}_ORDINALS}" STREQUAL "${wantedOrdinals}")
    fail("${${side}} exports the ordinals ${${side}_ORDINALS}, not ${wantedOrdinals}")
  endif()
endforeach()

if(NOT FILTER_ENTRY)
  fail("${FILTER} does not start at DllMain (ordinal 1)")
endif()
if(FILTER_WRITABLE)
  fail("${FILTER} has writable data: ${FILTER_WRITABLE}")
endif()

# The filter's imports: the services by ordinal, C functions by name.
set(services "")
foreach(import IN LISTS FILTER_IMPORTS)
  string(REPLACE ":" ";" parts "${import}")
  list(GET parts 0 from)
  list(GET parts 1 number)
  list(GET parts 2 name)
  if(from STREQUAL "brontal.dll")
    if(NOT name STREQUAL "<none>")
      fail("${FILTER} imports ${name} from brontal.dll by name, not by ordinal")
    endif()
    list(APPEND services ${number})
  elseif(from STREQUAL "msvcrt.dll")
    if(NOT name IN_LIST C_RUNTIME_FUNCTIONS)
      fail("${FILTER} imports ${name} from the C runtime")
    endif()
  else()
    fail("${FILTER} imports ${name} from ${from}")
  endif()
endforeach()
list(SORT services COMPARE NATURAL)
if(NOT "${services}" STREQUAL "${SERVICE_ORDINALS}")
  fail("${FILTER} imports the services ${services} from brontal.dll, not ${SERVICE_ORDINALS}")
endif()

if(failures)
  message(FATAL_ERROR "The DLL tables are not as they must be:\n${failures}"
          "filter imports: ${FILTER_IMPORTS}")
endif()
message(STATUS "ilbmfilter.dll: exports ${FILTER_EXPORTS}; imports ${FILTER_IMPORTS}")
message(STATUS "brontal.dll: exports ${KERNEL_EXPORTS}")
