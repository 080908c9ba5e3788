# SPDX-License-Identifier: MIT
# Copyright (c) 2026 The tavo_cctv authors
#
# The stand-alone tavo-ptz of an armhf build, the one to copy onto a recorder.
# Included by tools/CMakeLists.txt in a cross build; makes the target
# tavo-ptz and sets TAVO_PTZ_FILE (what the tests run: the stripped copy a
# recorder gets) and TAVO_PTZ_ROOT (the glibc it runs against under qemu-arm).
#
# It asks for no glibc newer than the oldest Debian release the archive still
# offers: it is built by bullseye's own cross toolchain (gcc 10, glibc 2.31),
# in a bullseye root that scripts/armhf_deps.sh made ahead of the build
# (scripts/bullseye_env.sh), as a build of its own of this source tree
# (TAVO_STANDALONE_TOOL_ONLY: the tool alone, its libraries from that root,
# tool_libraries.cmake). CMake runs on this machine; the compiler and the
# linker run in the root, which sees the source and build trees, its own
# directory (the static libraries are named by this machine's paths) and
# CMake's own modules (its checks compile them), at their own paths. The
# compilers' wrappers lie in the build tree, since they name it.

include_guard(GLOBAL)
include(ExternalProject)
include(${PROJECT_SOURCE_DIR}/cmake/armhf_debs.cmake)

# The header-only libraries in the root are this machine's Debian 12 ones,
# the same as every other build's (bullseye has no CLI11 and no toml++, and
# an older JSON): scripts/armhf_deps.sh unpacked them there.
tavo_armhf_deps(_deps)
set(TAVO_BULLSEYE_DIR ${_deps}/bullseye CACHE INTERNAL "The Debian 11 root's directory")
set(TAVO_BULLSEYE_BIN ${CMAKE_BINARY_DIR}/bullseye-bin CACHE INTERNAL "Its compilers' wrappers")
foreach(tool gcc g++ ${TAVO_ARMHF_BINUTILS})
  file(CONFIGURE OUTPUT ${TAVO_BULLSEYE_BIN}/${TAVO_ARMHF_TRIPLE}-${tool} @ONLY
    CONTENT "#!/bin/sh\nexec '${PROJECT_SOURCE_DIR}/scripts/bullseye_env.sh' run '${TAVO_BULLSEYE_DIR}' \\
  --bind '${PROJECT_SOURCE_DIR}' --bind '${CMAKE_BINARY_DIR}' --bind '${TAVO_BULLSEYE_DIR}' --bind '${CMAKE_ROOT}' \\
  -- ${TAVO_ARMHF_TRIPLE}-${tool} \"$@\"\n")
  file(CHMOD ${TAVO_BULLSEYE_BIN}/${TAVO_ARMHF_TRIPLE}-${tool}
    PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endforeach()

set(_build ${CMAKE_CURRENT_BINARY_DIR}/bullseye-build)
ExternalProject_Add(tavo_ptz_bullseye
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${_build}
  CMAKE_ARGS
    -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/toolchains/armhf-bullseye.cmake
    -DTAVO_BULLSEYE_DIR=${TAVO_BULLSEYE_DIR} -DTAVO_BULLSEYE_BIN=${TAVO_BULLSEYE_BIN}
    -DTAVO_WERROR=${TAVO_WERROR}
    -DTAVO_STANDALONE_TOOL_ONLY=ON -DTAVO_BUILD_TESTS=OFF
    -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
    -DCMAKE_INSTALL_LIBDIR=${CMAKE_INSTALL_LIBDIR}
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON
  BUILD_BYPRODUCTS ${_build}/tools/tavo-ptz
  EXCLUDE_FROM_ALL ON)

# What goes onto a recorder is stripped (tavo-ptz.stripped); the debug
# information lies beside it (tavo-ptz.debug, and under .build-id/).
set(_outputs ${CMAKE_CURRENT_BINARY_DIR}/tavo-ptz ${CMAKE_CURRENT_BINARY_DIR}/tavo-ptz.stripped
  ${CMAKE_CURRENT_BINARY_DIR}/tavo-ptz.debug)
add_custom_command(OUTPUT ${_outputs}
  COMMAND ${CMAKE_COMMAND} -DOBJCOPY=${CMAKE_OBJCOPY} -DREADELF=${CMAKE_READELF}
          -DINPUT=${_build}/tools/tavo-ptz -DOUTPUT_DIR=${CMAKE_CURRENT_BINARY_DIR} -DNAME=tavo-ptz
          -P ${PROJECT_SOURCE_DIR}/cmake/split_debug.cmake
  DEPENDS ${_build}/tools/tavo-ptz tavo_ptz_bullseye ${PROJECT_SOURCE_DIR}/cmake/split_debug.cmake
  COMMENT "tavo-ptz: the stripped copy for a recorder, and its debug file"
  VERBATIM)
add_custom_target(tavo-ptz ALL DEPENDS ${_outputs})
add_dependencies(tavo-ptz tavo_cctv)

set(TAVO_PTZ_FILE ${CMAKE_CURRENT_BINARY_DIR}/tavo-ptz.stripped)
set(TAVO_PTZ_ROOT ${TAVO_BULLSEYE_DIR}/armhf-glibc)
