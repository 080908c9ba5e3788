# SPDX-License-Identifier: MIT
# Copyright (c) 2026 The tavo_cctv authors
# Debian packages, one per install component, from cpack in the armhf build:
#
#   module -> libtavo-cctv      the module alone (what a recorder's firmware takes)
#   dev    -> libtavo-cctv-dev  the C header, the pkg-config file, the CMake
#                               package and libtavo_cctv(3)
#   tools  -> tavo-ptz          the bench tool, when this build makes it
#
# The runtime package is named after the SONAME as Debian names libraries
# (libtavo_cctv.so -> libtavo-cctv); the SONAME carries no version, so neither
# does the name. Included last from the top-level CMakeLists.txt, once every
# install rule is known. The version is the project's, and nothing else.
# `cmake --build --target packaged` builds what the packages hold, no more.

set(TAVO_PACKAGE_MAINTAINER "tavo_cctv developers <tavo-cctv@example.org>"
  CACHE STRING "Maintainer field of the Debian packages and their changelog")
# The packages' own revision, after the project version: 1.0.0-1.
set(TAVO_DEBIAN_REVISION 1)
set(TAVO_DEBIAN_VERSION ${PROJECT_VERSION}-${TAVO_DEBIAN_REVISION})

tavo_require_source_date_epoch()
# The changelog entry is dated by SOURCE_DATE_EPOCH (cmake/reproducible.cmake)
# and compressed without a name or a time stamp, so it is the same bytes at
# every build of a commit.
string(TIMESTAMP TAVO_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
# With a Debian revision the packages are not native ones: the changelog is
# changelog.Debian.gz.
configure_file(packaging/deb/changelog.in packaging/changelog @ONLY)
execute_process(COMMAND gzip -9n -c ${CMAKE_CURRENT_BINARY_DIR}/packaging/changelog
  OUTPUT_FILE ${CMAKE_CURRENT_BINARY_DIR}/packaging/changelog.Debian.gz RESULT_VARIABLE _tavo_gzip)
if(NOT _tavo_gzip EQUAL 0)
  message(FATAL_ERROR "gzip failed on the changelog")
endif()

# The runtime package's symbols file, for dpkg-shlibdeps: a host linked with
# -ltavo_cctv gets "libtavo-cctv (>= version)". The names come from the one
# list of entry points the loader and the ELF contract read;
# tests/package_check.sh holds them to the module's dynamic exports.
set(_tavo_entry_points ${TAVO_ENTRY_POINTS}) # read in the top-level CMakeLists.txt
list(SORT _tavo_entry_points)
# Each entry point is dated by the release that brought it, so that a host
# asks for no newer module than the entry points it links need. Every one
# came with 1.0.0; one added later is dated here, with its own release:
#   set(TAVO_ENTRY_POINT_SINCE_ptz_new_request 1.1.0)
set(TAVO_ENTRY_POINTS_SINCE 1.0.0)
set(TAVO_SYMBOLS "libtavo_cctv.so libtavo-cctv #MINVER#\n* Build-Depends-Package: libtavo-cctv-dev\n")
foreach(_name IN LISTS _tavo_entry_points)
  set(_since ${TAVO_ENTRY_POINTS_SINCE})
  if(DEFINED TAVO_ENTRY_POINT_SINCE_${_name})
    set(_since ${TAVO_ENTRY_POINT_SINCE_${_name}})
  endif()
  if(_since VERSION_GREATER PROJECT_VERSION)
    message(FATAL_ERROR "${_name} is dated ${_since}, after the project's version ${PROJECT_VERSION}")
  endif()
  string(APPEND TAVO_SYMBOLS " ${_name}@${TAVO_SYMBOL_NODE} ${_since}\n")
endforeach()
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/packaging/control/symbols "${TAVO_SYMBOLS}")
configure_file(packaging/deb/triggers ${CMAKE_CURRENT_BINARY_DIR}/packaging/control/triggers COPYONLY)

# The tool package exists where this build makes tavo-ptz.
set(TAVO_PACKAGES module libtavo-cctv dev libtavo-cctv-dev)
add_custom_target(packaged)
add_dependencies(packaged tavo_cctv man_pages)
set(TAVO_PACKAGED_TOOL)
if(TARGET tavo-ptz-deb)
  set(TAVO_PACKAGED_TOOL tavo-ptz-deb)
elseif(TARGET tavo-ptz)
  set(TAVO_PACKAGED_TOOL tavo-ptz)
endif()
if(TAVO_PACKAGED_TOOL)
  list(APPEND TAVO_PACKAGES tools tavo-ptz)
  add_dependencies(packaged ${TAVO_PACKAGED_TOOL})
endif()

# Every package carries its copyright file and the changelog. Debian's files
# are installed only component by component (cpack, install_check.sh): a plain
# `cmake --install` of the tree leaves them out.
set(_tavo_components)
set(_tavo_packages ${TAVO_PACKAGES})
while(_tavo_packages)
  list(POP_FRONT _tavo_packages _component _package)
  list(APPEND _tavo_components ${_component})
  install(FILES packaging/deb/copyright ${CMAKE_CURRENT_BINARY_DIR}/packaging/changelog.Debian.gz
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${_package}
    COMPONENT ${_component} EXCLUDE_FROM_ALL)
  # Its lintian overrides: the ones every package has, and its own.
  configure_file(packaging/deb/common.lintian-overrides.in packaging/overrides/${_package} @ONLY)
  if(EXISTS ${PROJECT_SOURCE_DIR}/packaging/deb/${_package}.lintian-overrides)
    file(READ ${PROJECT_SOURCE_DIR}/packaging/deb/${_package}.lintian-overrides _own)
    file(APPEND ${CMAKE_CURRENT_BINARY_DIR}/packaging/overrides/${_package} "${_own}")
  endif()
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/packaging/overrides/${_package}
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides
    COMPONENT ${_component} EXCLUDE_FROM_ALL)
  string(TOUPPER ${_component} _component)
  set(CPACK_DEBIAN_${_component}_PACKAGE_NAME ${_package})
endwhile()


set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${_tavo_components})
set(CPACK_COMPONENTS_GROUPING IGNORE)
set(CPACK_PACKAGE_VENDOR "tavo_cctv")
set(CPACK_PACKAGE_CONTACT "${TAVO_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_DEBIAN_PACKAGE_RELEASE ${TAVO_DEBIAN_REVISION})
# Control files 0644 (scripts 0755) whatever the umask of the clone.
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
if(CMAKE_CROSSCOMPILING AND CMAKE_SYSTEM_PROCESSOR MATCHES "^arm")
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE armhf)
endif()
# Same version on both sides: the header and the .pc describe this very module.
set(_tavo_runtime_exact "libtavo-cctv (= ${TAVO_DEBIAN_VERSION})")

# The module imports write, nanosleep and perror from libc.so.6 alone, all at
# the armhf base symbol version GLIBC_2.4 (the ELF contract tests hold it to
# that list; tests/package_check.sh checks this against the versions it
# needs). dpkg-shlibdeps on the cross sysroot would only see libc6-armhf-cross's
# shlibs file and ask for the cross compiler's glibc, shutting out recorders
# with an older one.
set(CPACK_DEBIAN_MODULE_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_MODULE_PACKAGE_DEPENDS "libc6 (>= 2.4)")
# ldconfig: the module lies in the multiarch library directory, where the
# dynamic linker looks, so the package activates the ldconfig trigger. A host
# may then load it by its bare name (dlopen("libtavo_cctv.so")) or link it
# with -ltavo_cctv and no rpath, as the .pc file says. A private plugin
# directory would have needed neither the trigger nor the cache, but would
# have made the .pc file's -ltavo_cctv useless without an rpath.
set(CPACK_DEBIAN_MODULE_PACKAGE_CONTROL_EXTRA
  ${CMAKE_CURRENT_BINARY_DIR}/packaging/control/triggers ${CMAKE_CURRENT_BINARY_DIR}/packaging/control/symbols)
set(CPACK_DEBIAN_MODULE_DESCRIPTION
"pan/tilt/zoom camera driver module for TAVO-CCTV cameras
libtavo_cctv.so is the camera-control driver module that a CCTV recorder
loads to drive pan/tilt/zoom cameras speaking the TAVO-CCTV command protocol
over a serial line. The recorder opens and configures the port and hands the
module its descriptor and the camera's bus address; each request (move, stop,
zoom, focus, iris, presets, scans, the camera menu) becomes six-byte command
frames written to the line.

The module keeps no thread, timer, file or heap memory and needs nothing but
the C library. This package holds the module alone.")

set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "${_tavo_runtime_exact}")
set(CPACK_DEBIAN_DEV_DESCRIPTION
"pan/tilt/zoom camera driver module for TAVO-CCTV cameras (development)
libtavo_cctv.so is the camera-control driver module that a CCTV recorder
loads to drive pan/tilt/zoom cameras speaking the TAVO-CCTV command protocol
over a serial line.

This package holds what a host needs to be built against the module: the C
header tavo_cctv.h (request bits, description and line-configuration records,
every entry point, the version macros), the pkg-config file tavo_cctv.pc, the
CMake package (find_package(tavo_cctv CONFIG), target tavo_cctv::tavo_cctv)
and the manual page libtavo_cctv(3), the integrator's guide.")

set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION utils)
# It loads the module at run time, so dpkg-shlibdeps cannot see that one; the
# libraries it links, dpkg-shlibdeps finds at cpack time (cpack_project.cmake):
# in the cross sysroot for the armhf build, where cpack's own run of it
# would not look.
set(CPACK_DEBIAN_TOOLS_PACKAGE_DEPENDS "${_tavo_runtime_exact}")
if(TAVO_PACKAGED_TOOL)
  set(CPACK_TAVO_TOOL_FILE_SCRIPT ${CMAKE_CURRENT_BINARY_DIR}/packaging/tool_file.cmake)
  file(GENERATE OUTPUT ${CPACK_TAVO_TOOL_FILE_SCRIPT}
    CONTENT "set(CPACK_TAVO_TOOL_FILE \"$<TARGET_FILE:${TAVO_PACKAGED_TOOL}>\")\n")
  set(CPACK_TAVO_SHLIBDEPS_DIR ${CMAKE_CURRENT_BINARY_DIR}/packaging/shlibdeps)
  set(CPACK_TAVO_SHLIBDEPS_LIBDIRS)
  if(CMAKE_CROSSCOMPILING AND TAVO_ARMHF_SYSROOT)
    # The cross sysroot's glibc, and the multiarch directories, where the
    # unpacked library packages (tools/CMakeLists.txt) hold theirs.
    set(CPACK_TAVO_SHLIBDEPS_LIBDIRS ${TAVO_ARMHF_SYSROOT}/lib
      /lib/${CMAKE_LIBRARY_ARCHITECTURE} /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE})
  endif()
  get_property(CPACK_TAVO_SHLIBDEPS_PACKAGE_TREES GLOBAL PROPERTY TAVO_SHLIBDEPS_PACKAGE_TREES)
endif()
set(CPACK_DEBIAN_TOOLS_DESCRIPTION
"bench tool for the TAVO-CCTV pan/tilt/zoom camera driver module
tavo-ptz loads libtavo_cctv.so as a recorder does and drives it from a shell:
it prints the module's description and line settings, sends requests to a
camera on a serial port, one by one or from a script, and steers a camera from
the keyboard, or cameras from gamepads and joysticks.

On the bench it also runs a virtual camera on a pseudo-terminal that decodes
and logs every frame (JSON Lines), sniffs a live line without disturbing it,
injects line noise, and runs a demo that checks every request's frames.")

# cpack stamps the files and archive members of the packages with
# SOURCE_DATE_EPOCH: the project's own, whatever the environment says then.
set(CPACK_TAVO_SOURCE_DATE_EPOCH "${TAVO_SOURCE_DATE_EPOCH}")
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/cpack_project.cmake)
# cpack gives the members of a .deb's ar archive the modes of the umask it
# runs under, and writes no Multi-Arch field: once the packages are made, the
# members are set to 0644, and the runtime and -dev are marked
# "Multi-Arch: same" (their files outside the architecture's library
# directory are the same bytes in every architecture's copy).
set(CPACK_TAVO_MULTIARCH_SAME libtavo-cctv libtavo-cctv-dev)
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/deb_mend.cmake)
# Its staging directories, too, have the umask's modes: 0755 before packing.
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/deb_directory_modes.cmake)

include(CPack)
