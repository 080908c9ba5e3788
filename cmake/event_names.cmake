# SPDX-License-Identifier: MIT
# Copyright (c) 2026 The tavo_cctv authors
cmake_minimum_required(VERSION 3.20)
# The kernel's names of the absolute axes and the keys and buttons, made
# into a table from linux/input-event-codes.h when the tool is built, so
# that the map file's reader and the pad's listing need no input library:
#
#   cmake -DHEADER=.../linux/input-event-codes.h -DOUTPUT=event_names.inc -P event_names.cmake
#
# Each row is {"NAME", kind, code, first}: first is true for the name a code is
# shown by, the first one the header gives it. An alias (#define BTN_A
# BTN_SOUTH) is a name too; the markers of where a range of codes starts
# (BTN_MISC, BTN_JOYSTICK, ...) and the counts (ABS_CNT) are no names of a
# code of their own.
set(markers BTN_MISC BTN_MOUSE BTN_JOYSTICK BTN_GAMEPAD BTN_DIGI BTN_WHEEL BTN_TRIGGER_HAPPY KEY_MIN_INTERESTING)
file(STRINGS "${HEADER}" lines REGEX "^#define[ \t]+(ABS|KEY|BTN)_[A-Z0-9_]+[ \t]+[A-Za-z0-9_]+")
set(rows "")
set(shown "")
foreach(line IN LISTS lines)
  string(REGEX MATCH "^#define[ \t]+((ABS|KEY|BTN)_[A-Z0-9_]+)[ \t]+([A-Za-z0-9_]+)" _ "${line}")
  set(name ${CMAKE_MATCH_1})
  set(value ${CMAKE_MATCH_3})
  if(name IN_LIST markers OR name MATCHES "_CNT$")
    continue()
  endif()
  if(value MATCHES "^0x[0-9a-fA-F]+$" OR value MATCHES "^[0-9]+$")
    math(EXPR code "${value}")
  elseif(DEFINED code_of_${value})
    set(code ${code_of_${value}})
  else()
    continue()
  endif()
  string(SUBSTRING ${name} 0 3 kind)
  if(kind STREQUAL "BTN")
    set(kind KEY)
  endif()
  set(code_of_${name} ${code})
  set(first false)
  if(NOT "${kind}:${code}" IN_LIST shown)
    set(first true)
    list(APPEND shown "${kind}:${code}")
  endif()
  string(APPEND rows "    {\"${name}\", EventKind::${kind}, ${code}, ${first}},\n")
endforeach()
if(rows STREQUAL "")
  message(FATAL_ERROR "${HEADER} names no axis and no key")
endif()
get_filename_component(header_name "${HEADER}" NAME)
file(WRITE "${OUTPUT}.new" "// Made by event_names.cmake from linux/${header_name}.\n${rows}")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
