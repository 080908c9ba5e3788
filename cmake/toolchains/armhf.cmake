# Debian's arm-linux-gnueabihf cross compiler: ARMv7-A, hard-float, EABI5.
# Test executables run under qemu-arm against the armhf glibc in the sysroot
# that Debian's cross packages install.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR armv7l)

set(TAVO_ARMHF_TRIPLE arm-linux-gnueabihf)
set(TAVO_ARMHF_SYSROOT /usr/${TAVO_ARMHF_TRIPLE})

set(CMAKE_C_COMPILER ${TAVO_ARMHF_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${TAVO_ARMHF_TRIPLE}-g++)
set(CMAKE_C_FLAGS_INIT "-march=armv7-a+fp -mfpu=vfpv3-d16 -mfloat-abi=hard")
set(CMAKE_CXX_FLAGS_INIT "-march=armv7-a+fp -mfpu=vfpv3-d16 -mfloat-abi=hard")

set(CMAKE_FIND_ROOT_PATH ${TAVO_ARMHF_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm -L ${TAVO_ARMHF_SYSROOT})
