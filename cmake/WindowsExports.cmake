# The export tables of the Windows DLLs: a .def file generated from
# api/function_set.tsv gives each function its fixed ordinal and its plain,
# undecorated name.
#
# corvane_windows_exports(<target> FUNCTION_SET sensgate|chipmod
#                         [FILE_NAME <name.dll>] [OMIT names...] [EXTRA names...]
#                         [KEEP_DECORATION])
# KEEP_DECORATION leaves the 32-bit decoration in the export table (only to
# show that the export check notices it).
set(CORVANE_DEF_GENERATOR ${CMAKE_CURRENT_LIST_DIR}/generate_def.cmake)

function(corvane_windows_exports target)
  cmake_parse_arguments(E "KEEP_DECORATION" "FUNCTION_SET;FILE_NAME" "OMIT;EXTRA" ${ARGN})
  if(NOT E_FILE_NAME)
    set(E_FILE_NAME ${E_FUNCTION_SET}.dll)
  endif()
  # 32-bit: the compiler decorates standard-call names (Name@n); the .def
  # names them so, and --kill-at strips the decoration from the table.
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(decorated ON)
    if(NOT E_KEEP_DECORATION)
      target_link_options(${target} PRIVATE "LINKER:--kill-at")
    endif()
  else()
    set(decorated OFF)
  endif()
  set(table ${PROJECT_SOURCE_DIR}/api/function_set.tsv)
  set(def ${CMAKE_CURRENT_BINARY_DIR}/${target}.def)
  string(REPLACE ";" "," omit "${E_OMIT}")
  string(REPLACE ";" "," extra "${E_EXTRA}")
  add_custom_command(
    OUTPUT ${def}
    COMMAND ${CMAKE_COMMAND} -DFUNCTION_SET=${table} -DLIBRARY=${E_FUNCTION_SET}
            -DFILE_NAME=${E_FILE_NAME} -DDECORATED=${decorated} "-DOMIT=${omit}"
            "-DEXTRA=${extra}" -DOUTPUT=${def} -P ${CORVANE_DEF_GENERATOR}
    DEPENDS ${table} ${CORVANE_DEF_GENERATOR}
    COMMENT "Generating ${target}.def from the function set"
    VERBATIM)
  target_sources(${target} PRIVATE ${def})
  # The file is named exactly as given: no "lib" prefix.
  get_filename_component(base ${E_FILE_NAME} NAME_WE)
  set_target_properties(${target} PROPERTIES PREFIX "" OUTPUT_NAME ${base})
endfunction()
