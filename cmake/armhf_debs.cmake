# SPDX-License-Identifier: MIT
# Copyright (c) 2026 The tavo_cctv authors
#
# What the armhf build takes from Debian lies in a directory that
# scripts/armhf_deps.sh fills ahead of any build (scripts/setup.sh runs it):
# a configure reads it and fetches nothing, and one that lacks it says what
# to run, and stops. TAVO_ARMHF_DEPS names it; empty, the script's own
# default (a cache outside the tree, shared by every clone on the machine).
#
#   tavo_armhf_deps(<out-var>)
#     sets <out-var> to that directory.
#   tavo_armhf_debs(<out-var> PACKAGES <name>... [UNPACK <dir> | UNPACK_EACH <dir>])
#     sets <out-var> to the .deb files of the packages there (a bare name is
#     the armhf package, NAME:all an architecture-independent one). Nothing
#     is installed on this machine: armhf libraries under /lib would be
#     loaded by qemu-arm beside the cross sysroot's glibc.
#       UNPACK <dir>       unpacks the files of every package into <dir>;
#       UNPACK_EACH <dir>  unpacks each package whole, control files too, into
#                          <dir>/<name> (what dpkg-shlibdeps reads).
#     A package already unpacked is not unpacked again.
include_guard(GLOBAL)

set(TAVO_ARMHF_DEPS "" CACHE PATH
  "What the armhf build takes from Debian, made by scripts/armhf_deps.sh (empty: the script's default)")

function(tavo_armhf_deps out_var)
  execute_process(COMMAND ${PROJECT_SOURCE_DIR}/scripts/armhf_deps.sh --check ${TAVO_ARMHF_DEPS}
    OUTPUT_VARIABLE dir ERROR_VARIABLE why RESULT_VARIABLE ready OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT ready EQUAL 0)
    message(FATAL_ERROR "${why}"
      "The armhf build of the bench tool and the tests takes packages and a Debian 11 root from Debian, "
      "fetched ahead of the build, never by it. Run scripts/setup.sh (or scripts/armhf_deps.sh DIR, "
      "then configure with -DTAVO_ARMHF_DEPS=DIR) and configure again; or build the module alone: "
      "-DTAVO_BUILD_TOOLS=OFF -DTAVO_BUILD_TESTS=OFF.")
  endif()
  set(${out_var} "${dir}" PARENT_SCOPE)
endfunction()

function(tavo_armhf_debs out_var)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "UNPACK;UNPACK_EACH" "PACKAGES")
  if(NOT arg_PACKAGES OR arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "tavo_armhf_debs(<out-var> PACKAGES <name>... [UNPACK <dir> | UNPACK_EACH <dir>])")
  endif()
  tavo_armhf_deps(deps)
  set(debs)
  foreach(package IN LISTS arg_PACKAGES)
    string(REGEX REPLACE ":.*" "" name "${package}")
    file(GLOB deb "${deps}/debs/${name}_*_armhf.deb" "${deps}/debs/${name}_*_all.deb")
    list(LENGTH deb count)
    if(NOT count EQUAL 1)
      message(FATAL_ERROR "${deps}/debs holds ${count} packages ${name}, not one: "
        "scripts/armhf_deps.sh fetches the packages the armhf build needs (run scripts/setup.sh)")
    endif()
    list(APPEND debs ${deb})

    get_filename_component(deb_file "${deb}" NAME)
    if(arg_UNPACK)
      set(stamp ${arg_UNPACK}/.unpacked-${deb_file})
      if(NOT EXISTS ${stamp})
        file(MAKE_DIRECTORY ${arg_UNPACK})
        execute_process(COMMAND dpkg-deb -x ${deb} ${arg_UNPACK} COMMAND_ERROR_IS_FATAL ANY)
        file(TOUCH ${stamp})
      endif()
    elseif(arg_UNPACK_EACH)
      set(tree ${arg_UNPACK_EACH}/${name})
      set(stamp ${arg_UNPACK_EACH}/.unpacked-${deb_file})
      if(NOT EXISTS ${stamp} OR NOT EXISTS ${tree}/DEBIAN/control)
        file(REMOVE_RECURSE ${tree})
        file(MAKE_DIRECTORY ${arg_UNPACK_EACH})
        execute_process(COMMAND dpkg-deb -R ${deb} ${tree} COMMAND_ERROR_IS_FATAL ANY)
        file(TOUCH ${stamp})
      endif()
    endif()
  endforeach()
  set(${out_var} ${debs} PARENT_SCOPE)
endfunction()
