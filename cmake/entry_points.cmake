# SPDX-License-Identifier: MIT
# Copyright (c) 2026 The tavo_cctv authors
# The module's entry points, read from the one list of them,
# src/entry_points.def (a line per entry point, the X-macro the
# loader is made from):
#
#   tavo_entry_points(<out-var> <list-file>)
#
# sets <out-var> to the exported names in the order listed. Anything in the
# file but comments, blank lines and TAVO_ENTRY_POINT(symbol, Call, member,
# Offered|Unoffered) lines stops the build: every export is named.
function(tavo_entry_points out list_file)
  file(STRINGS "${list_file}" lines)
  set(names)
  foreach(line IN LISTS lines)
    string(STRIP "${line}" line)
    if(line STREQUAL "" OR line MATCHES "^//")
      continue()
    endif()
    if(NOT line MATCHES
        "^TAVO_ENTRY_POINT\\(([a-z_][a-z0-9_]*), [A-Z][A-Za-z0-9]*, [a-z_][a-z0-9_]*, (Offered|Unoffered)\\)$")
      message(FATAL_ERROR "${list_file}: not an entry point: '${line}'")
    endif()
    if(CMAKE_MATCH_1 IN_LIST names)
      message(FATAL_ERROR "${list_file}: ${CMAKE_MATCH_1} is listed twice")
    endif()
    list(APPEND names ${CMAKE_MATCH_1})
  endforeach()
  if(NOT names)
    message(FATAL_ERROR "${list_file} lists no entry point")
  endif()
  set(${out} "${names}" PARENT_SCOPE)
endfunction()
