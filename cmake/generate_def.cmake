# Writes a module-definition (.def) file for one of the two libraries from
# the function-set table, so that every export sits at its fixed ordinal.
#
#   cmake -DFUNCTION_SET=api/function_set.tsv -DLIBRARY=sensgate|chipmod
#         -DFILE_NAME=sensgate.dll -DDECORATED=ON|OFF -DOUTPUT=x.def
#         [-DOMIT=name,name] [-DEXTRA=name,name] -P generate_def.cmake
#
# DECORATED=ON (32-bit Windows): each name is written as the compiler
# decorates a standard-call function, Name@n with n the argument bytes from
# the table's fifth column; the linker's --kill-at then strips the decoration
# from the export table. DECORATED=OFF (64-bit Windows): plain names.
# OMIT leaves names out (their ordinals stay empty), as stand-in modules
# with a missing entry point need; EXTRA appends further plain names at
# ordinals from 101 on (a stand-in's own control functions).
cmake_minimum_required(VERSION 3.25)
foreach(var FUNCTION_SET LIBRARY FILE_NAME OUTPUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "generate_def.cmake: ${var} is not set")
  endif()
endforeach()
if(LIBRARY STREQUAL "sensgate")
  set(ordinal_column 0)
  set(name_column 1)
elseif(LIBRARY STREQUAL "chipmod")
  set(ordinal_column 2)
  set(name_column 3)
else()
  message(FATAL_ERROR "generate_def.cmake: LIBRARY must be sensgate or chipmod")
endif()
string(REPLACE "," ";" omit "${OMIT}")
string(REPLACE "," ";" extra "${EXTRA}")

file(STRINGS "${FUNCTION_SET}" rows)
set(text "; Generated from ${FUNCTION_SET}; do not edit.\nLIBRARY \"${FILE_NAME}\"\nEXPORTS\n")
set(count 0)
foreach(row IN LISTS rows)
  if(row MATCHES "^#" OR row STREQUAL "")
    continue()
  endif()
  string(REPLACE "\t" ";" fields "${row}")
  list(LENGTH fields field_count)
  if(NOT field_count EQUAL 5)
    message(FATAL_ERROR "generate_def.cmake: expected 5 columns in: ${row}")
  endif()
  list(GET fields ${ordinal_column} ordinal)
  list(GET fields ${name_column} name)
  list(GET fields 4 bytes)
  if(name STREQUAL "-")
    continue()
  endif()
  if(NOT ordinal MATCHES "^[0-9]+$" OR NOT bytes MATCHES "^[0-9]+$")
    message(FATAL_ERROR "generate_def.cmake: bad ordinal or byte count in: ${row}")
  endif()
  math(EXPR count "${count} + 1")
  if(name IN_LIST omit)
    continue()
  endif()
  if(DECORATED)
    string(APPEND text "    ${name}@${bytes} @${ordinal}\n")
  else()
    string(APPEND text "    ${name} @${ordinal}\n")
  endif()
endforeach()
if(count EQUAL 0)
  message(FATAL_ERROR "generate_def.cmake: no ${LIBRARY} names in ${FUNCTION_SET}")
endif()
# Ordinals from 101 on, so that the linker puts none of them into a gap the
# table leaves empty.
set(ordinal 100)
foreach(name IN LISTS extra)
  math(EXPR ordinal "${ordinal} + 1")
  string(APPEND text "    ${name} @${ordinal}\n")
endforeach()

file(WRITE "${OUTPUT}" "${text}")
