# Run by cpack once the packages are made (CPACK_POST_BUILD_SCRIPTS): cpack
# writes each member of a .deb's ar archive (debian-binary, control.tar,
# data.tar) with the mode its temporary file got from the umask. Every
# member header is set to mode 100644 (deb_member_modes.pl), so a package
# is the same bytes under any umask.
set(_debs)
foreach(_file IN LISTS CPACK_PACKAGE_FILES)
  if(_file MATCHES "\\.deb$")
    list(APPEND _debs ${_file})
  endif()
endforeach()
if(_debs)
  execute_process(COMMAND perl ${CMAKE_CURRENT_LIST_DIR}/deb_member_modes.pl ${_debs} RESULT_VARIABLE _result)
  if(NOT _result EQUAL 0)
    message(FATAL_ERROR "could not set the member modes of ${_debs}")
  endif()
endif()
