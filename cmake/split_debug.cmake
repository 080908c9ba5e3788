# SPDX-License-Identifier: MIT
# Copyright (c) 2026 The tavo_cctv authors
# cmake -DOBJCOPY=... -DREADELF=... -DINPUT=<program> -DOUTPUT_DIR=<dir> -DNAME=<name> -P split_debug.cmake
#
# What a recorder gets, and what a debugger reads, from one linked program:
#   <dir>/<name>           the program as linked, debug information in it;
#   <dir>/<name>.stripped  the copy for the target, no symbols or debug information,
#                          with a link (.gnu_debuglink) to <name>.debug;
#   <dir>/<name>.debug     the debug information alone;
#   <dir>/.build-id/xx/yyyy.debug  the same, by build id, where gdb looks with
#                          "set debug-file-directory <dir>".
foreach(var OBJCOPY READELF INPUT OUTPUT_DIR NAME)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "split_debug.cmake needs -D${var}=")
  endif()
endforeach()

set(full ${OUTPUT_DIR}/${NAME})
set(debug ${OUTPUT_DIR}/${NAME}.debug)
set(stripped ${OUTPUT_DIR}/${NAME}.stripped)
file(MAKE_DIRECTORY ${OUTPUT_DIR})
file(COPY_FILE ${INPUT} ${full})
execute_process(COMMAND ${OBJCOPY} --only-keep-debug ${full} ${debug} COMMAND_ERROR_IS_FATAL ANY)
# The link names the file alone: gdb looks for it beside the program it loads.
execute_process(COMMAND ${OBJCOPY} --strip-all --add-gnu-debuglink=${NAME}.debug ${full} ${stripped}
  WORKING_DIRECTORY ${OUTPUT_DIR} COMMAND_ERROR_IS_FATAL ANY)

execute_process(COMMAND ${READELF} -n ${full} OUTPUT_VARIABLE notes COMMAND_ERROR_IS_FATAL ANY)
if(NOT notes MATCHES "Build ID: ([0-9a-f][0-9a-f])([0-9a-f]+)")
  message(FATAL_ERROR "${full} has no build id (link with -Wl,--build-id)")
endif()
set(by_id_dir ${OUTPUT_DIR}/.build-id/${CMAKE_MATCH_1})
file(REMOVE_RECURSE ${OUTPUT_DIR}/.build-id)
file(MAKE_DIRECTORY ${by_id_dir})
file(CREATE_LINK ../../${NAME}.debug ${by_id_dir}/${CMAKE_MATCH_2}.debug SYMBOLIC)
