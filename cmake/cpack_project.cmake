# SPDX-License-Identifier: MIT
# Copyright (c) 2026 The tavo_cctv authors
# Read by cpack before it makes the packages (CPACK_PROJECT_CONFIG_FILE).

# The file times and archive members of the packages take SOURCE_DATE_EPOCH
# from the environment; set it to the time the build was configured with (the
# last commit's, unless the environment gave one then), so that the packages
# of a commit are the same bytes whenever cpack runs.
set(ENV{SOURCE_DATE_EPOCH} "${CPACK_TAVO_SOURCE_DATE_EPOCH}")

# The tool package's dependencies, from dpkg-shlibdeps on the built tool. A
# cross build points it at the cross sysroot's libraries, whose packages'
# shlibs name them with an architecture qualifier (libc6:armhf); the package
# is of that architecture already, so the qualifier is dropped.
if(CPACK_GENERATOR STREQUAL "DEB" AND CPACK_TAVO_TOOL_FILE_SCRIPT)
  include(${CPACK_TAVO_TOOL_FILE_SCRIPT})
  file(MAKE_DIRECTORY ${CPACK_TAVO_SHLIBDEPS_DIR}/debian)
  file(TOUCH ${CPACK_TAVO_SHLIBDEPS_DIR}/debian/control)
  set(_tavo_libdirs)
  foreach(_dir IN LISTS CPACK_TAVO_SHLIBDEPS_LIBDIRS)
    list(APPEND _tavo_libdirs -l${_dir})
  endforeach()
  # Library packages unpacked in the build (not installed): dpkg-shlibdeps
  # reads their symbols files from there.
  foreach(_dir IN LISTS CPACK_TAVO_SHLIBDEPS_PACKAGE_TREES)
    list(APPEND _tavo_libdirs -S${_dir})
  endforeach()
  execute_process(COMMAND dpkg-shlibdeps -O ${_tavo_libdirs} ${CPACK_TAVO_TOOL_FILE}
    WORKING_DIRECTORY ${CPACK_TAVO_SHLIBDEPS_DIR}
    OUTPUT_VARIABLE _tavo_shlibdeps ERROR_VARIABLE _tavo_shlibdeps_err
    RESULT_VARIABLE _tavo_shlibdeps_result OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT _tavo_shlibdeps_result EQUAL 0 OR NOT _tavo_shlibdeps MATCHES "^shlibs:Depends=.")
    message(FATAL_ERROR "dpkg-shlibdeps on ${CPACK_TAVO_TOOL_FILE} failed:\n${_tavo_shlibdeps_err}")
  endif()
  string(REGEX REPLACE "^shlibs:Depends=" "" _tavo_shlibdeps "${_tavo_shlibdeps}")
  if(CPACK_DEBIAN_PACKAGE_ARCHITECTURE)
    string(REPLACE ":${CPACK_DEBIAN_PACKAGE_ARCHITECTURE}" "" _tavo_shlibdeps "${_tavo_shlibdeps}")
  endif()
  string(APPEND CPACK_DEBIAN_TOOLS_PACKAGE_DEPENDS ", ${_tavo_shlibdeps}")
endif()
