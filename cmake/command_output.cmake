# SPDX-License-Identifier: MIT
# Copyright (c) 2026 The tavo_cctv authors
# Writes what a command prints on standard output to a file, and fails the
# build when the command fails. For what the built tool makes from its own
# tables (its bash completion).
# cmake -DOUTPUT=file -DCOMMAND="prog;arg;..." -P command_output.cmake
execute_process(COMMAND ${COMMAND} OUTPUT_FILE ${OUTPUT}.new RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  file(REMOVE ${OUTPUT}.new)
  message(FATAL_ERROR "${COMMAND} failed (${rc}): ${err}")
endif()
file(RENAME ${OUTPUT}.new ${OUTPUT})
