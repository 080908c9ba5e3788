# SPDX-License-Identifier: MIT
# Copyright (c) 2026 The tavo_cctv authors
#
# The stand-alone armhf tavo-ptz (tools/CMakeLists.txt): compiled and linked
# by Debian 11's own cross toolchain (gcc 10, binutils 2.35, glibc 2.31) in
# the root that scripts/bullseye_env.sh makes in TAVO_BULLSEYE_DIR; CMake runs
# on this machine and calls the compilers through the wrappers in
# TAVO_BULLSEYE_BIN (cmake/standalone_tool.cmake), which run them there.
include(${CMAKE_CURRENT_LIST_DIR}/armhf.cmake)
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TAVO_BULLSEYE_DIR TAVO_BULLSEYE_BIN)
if(NOT TAVO_BULLSEYE_DIR OR NOT TAVO_BULLSEYE_BIN)
  message(FATAL_ERROR "armhf-bullseye.cmake needs -DTAVO_BULLSEYE_DIR= and -DTAVO_BULLSEYE_BIN=")
endif()

set(CMAKE_C_COMPILER ${TAVO_BULLSEYE_BIN}/${TAVO_ARMHF_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${TAVO_BULLSEYE_BIN}/${TAVO_ARMHF_TRIPLE}-g++)
# Its binutils (2.35) too, in the same root, over the ones armhf.cmake names.
foreach(variable AR RANLIB NM OBJCOPY OBJDUMP READELF STRIP ADDR2LINE)
  string(TOLOWER ${variable} tool)
  set(CMAKE_${variable} ${TAVO_BULLSEYE_BIN}/${TAVO_ARMHF_TRIPLE}-${tool})
endforeach()
set(CMAKE_LINKER ${TAVO_BULLSEYE_BIN}/${TAVO_ARMHF_TRIPLE}-ld)
# Bullseye's armhf glibc alone, as this machine sees it.
set(TAVO_ARMHF_SYSROOT ${TAVO_BULLSEYE_DIR}/root/usr/${TAVO_ARMHF_TRIPLE})
set(CMAKE_FIND_ROOT_PATH ${TAVO_ARMHF_SYSROOT})
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm -L ${TAVO_ARMHF_SYSROOT})
# The compiler's dependency files name the root's headers by the root's paths
# (/usr/include/...), which this machine's make would take for its own: CMake
# scans the project's sources itself instead.
set(CMAKE_DEPENDS_USE_COMPILER FALSE)
