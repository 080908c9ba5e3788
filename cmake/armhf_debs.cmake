# tavo_armhf_debs(<out-var> PACKAGES <name>... [UNPACK <dir> | UNPACK_EACH <dir>])
#
# Fetches Debian packages with apt into ${CMAKE_BINARY_DIR}/armhf-debs, once
# (scripts/armhf_debs.sh: a bare name is the armhf package, NAME:all an
# architecture-independent one), and sets <out-var> to their .deb files.
# Nothing is installed on this machine: armhf libraries under /lib would be
# loaded by qemu-arm beside the cross sysroot's glibc.
#   UNPACK <dir>       unpacks the files of every package into <dir>;
#   UNPACK_EACH <dir>  unpacks each package whole, control files too, into
#                      <dir>/<name> (what dpkg-shlibdeps reads).
# A package already unpacked is not unpacked again.
function(tavo_armhf_debs out_var)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "UNPACK;UNPACK_EACH" "PACKAGES")
  if(NOT arg_PACKAGES OR arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "tavo_armhf_debs(<out-var> PACKAGES <name>... [UNPACK <dir> | UNPACK_EACH <dir>])")
  endif()
  execute_process(
    COMMAND ${PROJECT_SOURCE_DIR}/scripts/armhf_debs.sh ${CMAKE_BINARY_DIR}/armhf-debs ${arg_PACKAGES}
    OUTPUT_VARIABLE debs OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE fetched)
  if(NOT fetched EQUAL 0)
    message(FATAL_ERROR "cannot fetch ${arg_PACKAGES} (scripts/setup.sh adds the armhf package lists)")
  endif()
  string(REPLACE "\n" ";" debs "${debs}")

  foreach(name deb IN ZIP_LISTS arg_PACKAGES debs)
    string(REGEX REPLACE ":.*" "" name "${name}")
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
