# SPDX-License-Identifier: MIT
# Copyright (c) 2026 The tavo_cctv authors
# Run by cpack once the packages are made (CPACK_POST_BUILD_SCRIPTS), to mend
# what cpack cannot write itself (deb_mend.pl):
#   - cpack writes each member of a .deb's ar archive (debian-binary,
#     control.tar, data.tar) with the mode its temporary file got from the
#     umask: every member header is set to mode 100644, so a package is the
#     same bytes under any umask;
#   - the packages named in CPACK_TAVO_MULTIARCH_SAME (the runtime and -dev)
#     get "Multi-Arch: same", so that the armhf and the host's copies can be
#     installed side by side.
set(_debs)
set(_same)
foreach(_file IN LISTS CPACK_PACKAGE_FILES)
  if(_file MATCHES "\\.deb$")
    get_filename_component(_name "${_file}" NAME)
    string(REGEX REPLACE "_.*" "" _name "${_name}")
    if(_name IN_LIST CPACK_TAVO_MULTIARCH_SAME)
      list(APPEND _same ${_file})
    else()
      list(APPEND _debs ${_file})
    endif()
  endif()
endforeach()
foreach(_set IN ITEMS _debs _same)
  if(${_set})
    set(_option)
    if(_set STREQUAL "_same")
      set(_option --multi-arch-same)
    endif()
    execute_process(COMMAND perl ${CMAKE_CURRENT_LIST_DIR}/deb_mend.pl ${_option} ${${_set}} RESULT_VARIABLE _result)
    if(NOT _result EQUAL 0)
      message(FATAL_ERROR "could not mend ${${_set}}")
    endif()
  endif()
endforeach()
