# SPDX-License-Identifier: MIT
# Copyright (c) 2026 The tavo_cctv authors
# The armhf module's binary interface against the dump kept in abi/. The dump
# names no absolute path and no source location (the build maps paths away,
# and abidw leaves out the corpus and compilation directories and the lines),
# so it is the same from any clone and moves only with the interface.
set(TAVO_ABI_BASELINE ${PROJECT_SOURCE_DIR}/abi/libtavo_cctv.abi)

# The built module's dump, in the build directory (abi_dump: what
# scripts/reproducible.sh compares between builds); recording it as the new
# baseline is done on purpose:
#   cmake --build --preset armhf --target abi_baseline
set(TAVO_ABI_DUMP ${CMAKE_BINARY_DIR}/libtavo_cctv.abi)
add_custom_command(OUTPUT ${TAVO_ABI_DUMP}
  COMMAND abidw --no-corpus-path --no-comp-dir-path --no-show-locs --type-id-style hash
          --out-file ${TAVO_ABI_DUMP} $<TARGET_FILE:tavo_cctv>
  DEPENDS tavo_cctv
  COMMENT "The module's ABI dump"
  VERBATIM)
add_custom_target(abi_dump DEPENDS ${TAVO_ABI_DUMP})
add_custom_target(abi_baseline
  COMMAND ${CMAKE_COMMAND} -E copy ${TAVO_ABI_DUMP} ${TAVO_ABI_BASELINE}
  DEPENDS abi_dump
  COMMENT "Recording the module's ABI in abi/libtavo_cctv.abi"
  VERBATIM)

add_test(NAME abi_baseline
  COMMAND ${PROJECT_SOURCE_DIR}/abi/abi_check.sh ${TAVO_ABI_BASELINE} $<TARGET_FILE:tavo_cctv>)
set_tests_properties(abi_baseline PROPERTIES LABELS abi)
