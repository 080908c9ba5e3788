# SPDX-License-Identifier: MIT
# Copyright (c) 2026 The tavo_cctv authors
#
# The libraries tavo-ptz links besides glibc, the same three in every build but
# linked three ways: ncurses (the joystick's terminal), libevdev (the pad)
# and civetweb (serve's panel).
# Included by tools/CMakeLists.txt; gives two interface targets to link:
#
#   tavo_curses  ncurses and its terminfo library (include directories too)
#   tavo_evdev   libevdev
#   tavo_civetweb  civetweb
#
# - Natively, what this Debian has.
# - The armhf build's tool parts and tests: the static libraries of Debian's
#   armhf -dev packages, which scripts/armhf_deps.sh fetched ahead of the
#   build and which are unpacked into the build tree. A program with the TAVO_SHARED_CURSES property set
#   (the packaged tool, packaged_tool.cmake) takes Debian's armhf shared
#   libraries instead, whose packages are unpacked whole, control files too,
#   for dpkg-shlibdeps; TAVO_PACKAGED_TOOL_LIBRARY_PATH is where they lie, to
#   run that program under the emulator at build time.
# - The stand-alone tool's own build, in the Debian 11 root
#   (standalone_tool.cmake): bullseye's armhf static libraries, linked in, and
#   the root's headers, where its compiler looks.

include_guard(GLOBAL)

add_library(tavo_curses INTERFACE)
add_library(tavo_evdev INTERFACE)
add_library(tavo_civetweb INTERFACE)

# civetweb for armhf: Debian ships it shared alone, so every armhf program
# links its own build of the source scripts/armhf_deps.sh fetched (Debian
# 12's source package), built with the WebSocket and IPv6 and without what
# the panel never uses: no TLS, no CGI, no files served from a directory.
function(tavo_civetweb_from_source source)
  add_library(tavo_civetweb_built STATIC ${source}/src/civetweb.c)
  target_include_directories(tavo_civetweb_built SYSTEM PUBLIC ${source}/include)
  target_compile_definitions(tavo_civetweb_built PRIVATE USE_WEBSOCKET USE_IPV6 NO_SSL NO_CGI NO_FILES)
  target_compile_options(tavo_civetweb_built PRIVATE -w) # its warnings are its own
  target_link_libraries(tavo_civetweb_built PUBLIC ${CMAKE_DL_LIBS} Threads::Threads)
  target_link_libraries(tavo_civetweb INTERFACE tavo_civetweb_built)
endfunction()

if(CMAKE_CROSSCOMPILING AND TAVO_STANDALONE_TOOL_ONLY)
  tavo_civetweb_from_source(${TAVO_BULLSEYE_DIR}/civetweb)
  set(_libdir ${TAVO_BULLSEYE_DIR}/root/usr/lib/${TAVO_ARMHF_TRIPLE})
  target_link_libraries(tavo_curses INTERFACE ${_libdir}/libncursesw.a ${_libdir}/libtinfo.a)
  target_include_directories(tavo_evdev SYSTEM INTERFACE /usr/include/libevdev-1.0) # the root's
  target_link_libraries(tavo_evdev INTERFACE ${_libdir}/libevdev.a)
elseif(CMAKE_CROSSCOMPILING)
  include(${PROJECT_SOURCE_DIR}/cmake/armhf_debs.cmake)
  tavo_armhf_deps(_deps)
  tavo_civetweb_from_source(${_deps}/bullseye/civetweb)
  set(_static ${CMAKE_BINARY_DIR}/armhf-static)
  set(_shared ${CMAKE_BINARY_DIR}/armhf-shared)
  tavo_armhf_debs(unused PACKAGES libncurses-dev libevdev-dev UNPACK ${_static})
  tavo_armhf_debs(unused PACKAGES libncursesw6 libtinfo6 libevdev2 UNPACK_EACH ${_shared})
  foreach(package libncursesw6 libtinfo6 libevdev2)
    set_property(GLOBAL APPEND PROPERTY TAVO_SHLIBDEPS_PACKAGE_TREES ${_shared}/${package})
  endforeach()
  set(_static_libdir ${_static}/usr/lib/${TAVO_ARMHF_TRIPLE})
  set(_shared_curses ${_shared}/libncursesw6/lib/${TAVO_ARMHF_TRIPLE})
  set(_shared_tinfo ${_shared}/libtinfo6/lib/${TAVO_ARMHF_TRIPLE})
  set(_shared_evdev ${_shared}/libevdev2/usr/lib/${TAVO_ARMHF_TRIPLE})
  set(_packaged $<BOOL:$<TARGET_PROPERTY:TAVO_SHARED_CURSES>>)

  target_include_directories(tavo_curses SYSTEM INTERFACE ${_static}/usr/include)
  target_link_libraries(tavo_curses INTERFACE
    "$<IF:${_packaged},${_shared_curses}/libncursesw.so.6;${_shared_tinfo}/libtinfo.so.6,${_static_libdir}/libncursesw.a;${_static_libdir}/libtinfo.a>")
  target_include_directories(tavo_evdev SYSTEM INTERFACE ${_static}/usr/include/libevdev-1.0)
  target_link_libraries(tavo_evdev INTERFACE
    "$<IF:${_packaged},${_shared_evdev}/libevdev.so.2,${_static_libdir}/libevdev.a>")
  set(TAVO_PACKAGED_TOOL_LIBRARY_PATH ${_shared_curses}:${_shared_tinfo}:${_shared_evdev})
else()
  set(CURSES_NEED_NCURSES TRUE)
  find_package(Curses REQUIRED)
  target_include_directories(tavo_curses SYSTEM INTERFACE ${CURSES_INCLUDE_DIRS})
  target_link_libraries(tavo_curses INTERFACE ${CURSES_LIBRARIES})
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(TAVO_LIBEVDEV REQUIRED libevdev)
  target_include_directories(tavo_evdev SYSTEM INTERFACE ${TAVO_LIBEVDEV_INCLUDE_DIRS})
  target_link_libraries(tavo_evdev INTERFACE ${TAVO_LIBEVDEV_LINK_LIBRARIES})
  # Not civetweb's CMake package: Debian's names the civetweb program too,
  # which libcivetweb-dev does not bring.
  find_path(TAVO_CIVETWEB_INCLUDE_DIR civetweb.h)
  find_library(TAVO_CIVETWEB_LIBRARY civetweb)
  if(NOT TAVO_CIVETWEB_INCLUDE_DIR OR NOT TAVO_CIVETWEB_LIBRARY)
    message(FATAL_ERROR "civetweb not found (libcivetweb-dev: scripts/setup.sh installs it)")
  endif()
  target_include_directories(tavo_civetweb SYSTEM INTERFACE ${TAVO_CIVETWEB_INCLUDE_DIR})
  target_link_libraries(tavo_civetweb INTERFACE ${TAVO_CIVETWEB_LIBRARY})
endif()
