# SPDX-License-Identifier: MIT
# Copyright (c) 2026 The tavo_cctv authors
# The tool package's tavo-ptz, in an armhf build: the same program as the
# stand-alone one (TAVO_PTZ_COMMAND_SOURCES), built by this build's own
# toolchain against Debian's shared ncurses and libevdev, whose packages the
# tool package then depends on (tool_libraries.cmake: the TAVO_SHARED_CURSES
# property). A Debian bench has those libraries, and Debian wants no copy of
# a library inside a program; the C++ runtime still goes in, as in the
# stand-alone tool.
#
# Included by tools/CMakeLists.txt; makes the target tavo-ptz-deb, installs it
# in the tools component, and sets TAVO_PACKAGED_TOOL_RUN: the command that
# runs it here, at build time, under the emulator.

include_guard(GLOBAL)

add_executable(tavo-ptz-deb ${TAVO_PTZ_COMMAND_SOURCES})
target_link_libraries(tavo-ptz-deb PRIVATE tavo_warnings tavo_ptz tavo_ptz_serve)
target_link_options(tavo-ptz-deb PRIVATE -static-libstdc++ -static-libgcc)
# No run path into the build tree: that would name where the tree lies.
set_target_properties(tavo-ptz-deb PROPERTIES TAVO_SHARED_CURSES ON OUTPUT_NAME tavo-ptz
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/packaging/bin BUILD_WITH_INSTALL_RPATH ON)
add_dependencies(tavo-ptz-deb tavo_cctv)
install(TARGETS tavo-ptz-deb RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)

set(TAVO_PACKAGED_TOOL_RUN ${CMAKE_CROSSCOMPILING_EMULATOR}
  -E LD_LIBRARY_PATH=${TAVO_PACKAGED_TOOL_LIBRARY_PATH} $<TARGET_FILE:tavo-ptz-deb>)
