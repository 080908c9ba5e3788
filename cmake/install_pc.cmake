# SPDX-License-Identifier: MIT
# Copyright (c) 2026 The tavo_cctv authors
#
# Run by the install of the dev component (install(CODE) in CMakeLists.txt):
# writes tavo_cctv.pc for the prefix this install puts the files under
# (CMAKE_INSTALL_PREFIX at install time: cmake --install --prefix P, or /usr
# when cpack makes the packages), DESTDIR honoured. Its paths are plain
# (prefix=/usr, libdir=${prefix}/lib/...), with nothing like
# .../pkgconfig/../../include, so pkg-config leaves out the compiler's own
# directories and adds a cross build's PKG_CONFIG_SYSROOT_DIR once.
#
# Given: TAVO_PC_VERSION, TAVO_PC_LIBDIR, TAVO_PC_INCLUDEDIR (as the build's
# CMAKE_INSTALL_LIBDIR and _INCLUDEDIR, relative to the prefix or absolute),
# TAVO_PC_TEMPLATE (cmake/tavo_cctv.pc.in), TAVO_PC_STAGING (a directory of
# the build's own).
# Paths normalised as CMake 3.18 can (the module alone installs with it):
# get_filename_component(ABSOLUTE) folds "//", "./" and "../".
get_filename_component(_tavo_prefix "${CMAKE_INSTALL_PREFIX}" ABSOLUTE)
string(REGEX REPLACE "/+$" "" TAVO_PC_PREFIX "${_tavo_prefix}") # "/" becomes ""
foreach(_tavo_kind LIBDIR INCLUDEDIR)
  set(_tavo_dir "${TAVO_PC_${_tavo_kind}}")
  if(IS_ABSOLUTE "${_tavo_dir}")
    get_filename_component(_tavo_dir "${_tavo_dir}" ABSOLUTE)
    set(TAVO_PC_${_tavo_kind}_VALUE "${_tavo_dir}")
    set(_tavo_full_${_tavo_kind} "${_tavo_dir}")
  else()
    get_filename_component(_tavo_dir "/${_tavo_dir}" ABSOLUTE)
    string(REGEX REPLACE "^/+|/+$" "" _tavo_dir "${_tavo_dir}")
    set(TAVO_PC_${_tavo_kind}_VALUE "\${prefix}/${_tavo_dir}")
    set(_tavo_full_${_tavo_kind} "${TAVO_PC_PREFIX}/${_tavo_dir}")
  endif()
endforeach()

# Made apart for each destination, then installed as any file is (mode 0644,
# DESTDIR, the install manifest), so installs to other prefixes at the same
# time do not meet.
string(MD5 _tavo_key "$ENV{DESTDIR}|${TAVO_PC_PREFIX}")
configure_file("${TAVO_PC_TEMPLATE}" "${TAVO_PC_STAGING}/${_tavo_key}/tavo_cctv.pc" @ONLY)
file(INSTALL DESTINATION "${_tavo_full_LIBDIR}/pkgconfig" TYPE FILE
  PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
  FILES "${TAVO_PC_STAGING}/${_tavo_key}/tavo_cctv.pc")
