# The armhf module's binary interface against the dump kept in abi/. The dump
# names no absolute path and no source location (the build maps paths away,
# and abidw leaves out the corpus and compilation directories and the lines),
# so it is the same from any clone and moves only with the interface.
set(TAVO_ABI_BASELINE ${PROJECT_SOURCE_DIR}/abi/libtavo_cctv.abi)

# Recording a new baseline is done on purpose:
#   cmake --build --preset armhf --target abi_baseline
add_custom_target(abi_baseline
  COMMAND abidw --no-corpus-path --no-comp-dir-path --no-show-locs --type-id-style hash
          --out-file ${TAVO_ABI_BASELINE} $<TARGET_FILE:tavo_cctv>
  DEPENDS tavo_cctv
  COMMENT "Recording the module's ABI in abi/libtavo_cctv.abi"
  VERBATIM)

add_test(NAME abi_baseline
  COMMAND ${PROJECT_SOURCE_DIR}/abi/abi_check.sh ${TAVO_ABI_BASELINE} $<TARGET_FILE:tavo_cctv>)
set_tests_properties(abi_baseline PROPERTIES LABELS abi)
