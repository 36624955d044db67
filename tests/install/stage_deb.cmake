# cmake -DCPACK=<cpack> -DBUILD=<build dir> -DOUT=<dir> -P stage_deb.cmake
# Builds the Debian package of the build into a fresh OUT and unpacks it
# into OUT/root, as dpkg would lay it out.
file(REMOVE_RECURSE ${OUT})
execute_process(COMMAND ${CPACK} -G DEB --config ${BUILD}/CPackConfig.cmake -B ${OUT}
                OUTPUT_VARIABLE log ERROR_VARIABLE log RESULT_VARIABLE status)
file(GLOB packages ${OUT}/corvane_*.deb)
list(LENGTH packages count)
if(NOT status EQUAL 0 OR NOT count EQUAL 1)
  message(FATAL_ERROR "cpack failed (${status}), packages: ${packages}\n${log}")
endif()
execute_process(COMMAND dpkg-deb -x ${packages} ${OUT}/root RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "dpkg-deb -x ${packages} failed: ${status}")
endif()
