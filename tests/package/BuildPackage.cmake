# Builds the Debian package of the build tree into OUT, for the package tests:
#   cmake -DCPACK=... -DCONFIG=.../CPackConfig.cmake -DOUT=DIR -P BuildPackage.cmake
# gzip instead of the release package's xz: quicker, the same contents.
find_program(DPKG_DEB dpkg-deb)
if(NOT EXISTS "${CPACK}" OR NOT DPKG_DEB)
  message(STATUS "cpack or dpkg-deb is not installed: no package, the package tests skip")
  return()
endif()
file(REMOVE_RECURSE "${OUT}")
execute_process(
  COMMAND "${CPACK}" -G DEB --config "${CONFIG}" -B "${OUT}" -D CPACK_DEBIAN_COMPRESSION_TYPE=gzip
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cpack failed (${result})")
endif()
