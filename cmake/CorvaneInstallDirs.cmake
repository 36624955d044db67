# Where an installed Corvane keeps its files (GNUInstallDirs under the
# prefix), and the generated headers that carry the project version and the
# installed layout into the code.
#
#   <bindir>/corvmon, corvsense
#   <libdir-private>/libsensgate.so, libchipmod.so, GenPort.sys   (lib/corvane)
#   <datadir>/corvane/limtab.dat, corvane.htm                     (share/corvane)
#
# The interface library loads the chip module, and the chip module the
# driver image, from its own directory, so the three always sit together.
# The programs find them (and the delivered files) relative to their own
# directory, so an installed tree works from any prefix and from a DESTDIR.
include(GNUInstallDirs)

set(CORVANE_INSTALL_PRIVATE_LIBDIR "lib/corvane" CACHE STRING
    "Private directory (under the prefix) of the two libraries and the driver image")
set(CORVANE_INSTALL_DATADIR "${CMAKE_INSTALL_DATADIR}/corvane")

foreach(dir CMAKE_INSTALL_BINDIR CORVANE_INSTALL_PRIVATE_LIBDIR CORVANE_INSTALL_DATADIR)
  if(IS_ABSOLUTE "${${dir}}")
    message(FATAL_ERROR "${dir} must be relative to the prefix, not ${${dir}}")
  endif()
endforeach()

# From the program's directory to the other two, for run paths and the code.
cmake_path(RELATIVE_PATH CORVANE_INSTALL_PRIVATE_LIBDIR BASE_DIRECTORY "${CMAKE_INSTALL_BINDIR}"
           OUTPUT_VARIABLE CORVANE_BIN_TO_PRIVATE_LIBDIR)
cmake_path(RELATIVE_PATH CORVANE_INSTALL_DATADIR BASE_DIRECTORY "${CMAKE_INSTALL_BINDIR}"
           OUTPUT_VARIABLE CORVANE_BIN_TO_DATADIR)

set(CORVANE_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
configure_file(${CMAKE_CURRENT_LIST_DIR}/corvane_version.h.in
               ${CORVANE_GENERATED_DIR}/corvane_version.h @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/corvane_install_dirs.h.in
               ${CORVANE_GENERATED_DIR}/corvane_install_dirs.h @ONLY)

# corvane_generated: link it to include "corvane_version.h" and
# "corvane_install_dirs.h".
add_library(corvane_generated INTERFACE)
target_include_directories(corvane_generated INTERFACE ${CORVANE_GENERATED_DIR})
