# SPDX-License-Identifier: MIT
# Copyright (c) 2026 The tavo_cctv authors
# Debian's arm-linux-gnueabihf cross compiler: ARMv7-A, hard-float, EABI5.
# Test executables run under qemu-arm against the armhf glibc in the sysroot
# that Debian's cross packages install.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR armv7l)

set(TAVO_ARMHF_TRIPLE arm-linux-gnueabihf)
set(TAVO_ARMHF_SYSROOT /usr/${TAVO_ARMHF_TRIPLE})

set(CMAKE_C_COMPILER ${TAVO_ARMHF_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${TAVO_ARMHF_TRIPLE}-g++)
# The binutils are named as well, as plain variables, which win over
# whatever the cache holds: a build directory configured once before the
# cross binutils were installed keeps the host's strip or objcopy in its
# cache, and they cannot read an ARM object.
set(TAVO_ARMHF_BINUTILS ar ranlib nm objcopy objdump readelf strip addr2line ld)
foreach(tool IN LISTS TAVO_ARMHF_BINUTILS)
  find_program(_tavo_${tool} ${TAVO_ARMHF_TRIPLE}-${tool} NO_CACHE)
  if(NOT _tavo_${tool})
    message(FATAL_ERROR "${TAVO_ARMHF_TRIPLE}-${tool} is missing: scripts/setup.sh installs the cross toolchain")
  endif()
endforeach()
foreach(variable AR RANLIB NM OBJCOPY OBJDUMP READELF STRIP ADDR2LINE)
  string(TOLOWER ${variable} tool)
  set(CMAKE_${variable} ${_tavo_${tool}})
endforeach()
set(CMAKE_LINKER ${_tavo_ld})
set(CMAKE_C_FLAGS_INIT "-march=armv7-a+fp -mfpu=vfpv3-d16 -mfloat-abi=hard")
set(CMAKE_CXX_FLAGS_INIT "-march=armv7-a+fp -mfpu=vfpv3-d16 -mfloat-abi=hard")

set(CMAKE_FIND_ROOT_PATH ${TAVO_ARMHF_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm -L ${TAVO_ARMHF_SYSROOT})
