# SPDX-License-Identifier: MIT
# Copyright (c) 2026 The tavo_cctv authors

# One commit gives the same bytes wherever its tree lies and whenever it is
# built: scripts/reproducible.sh builds it in two clones at two paths and
# compares the module and the packages.

# Paths. The tree's absolute location reaches the output through debug info
# (compilation directory, file names), __FILE__ and the build id, which hashes
# the unstripped file and so survives stripping. Mapped away, objects name
# files relative to the tree (./src/..., ./build/armhf). The build directory
# is mapped too when it lies outside the tree; GCC tries the later map first.
add_compile_options(-ffile-prefix-map=${PROJECT_SOURCE_DIR}=.)
file(RELATIVE_PATH _tavo_binary_in_source "${PROJECT_SOURCE_DIR}" "${PROJECT_BINARY_DIR}")
if(_tavo_binary_in_source MATCHES "^\\.\\./" OR IS_ABSOLUTE "${_tavo_binary_in_source}")
  add_compile_options(-ffile-prefix-map=${PROJECT_BINARY_DIR}=./build)
endif()

# The build id is a SHA-1 of the linked output's content: with the paths gone,
# equal content gives an equal id (the default could change with the linker).
add_link_options(-Wl,--build-id=sha1)

# Modes. Directories that an install makes get these whatever the umask;
# files have theirs from their install rules (0644, programs 0755). Set
# before any install rule, which takes it when it is made.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# Time. SOURCE_DATE_EPOCH from the environment wins; otherwise the project
# takes the last commit's time of its own repository, so a plain build of a
# commit always carries the same dates (the changelog entry, the man pages,
# file times inside the packages). A tree that is not the top of a git
# repository (an unpacked archive, or a copy inside some other work tree,
# whose commits are not the project's) has no date of its own: what carries
# a date (the man pages, the packages) calls tavo_require_source_date_epoch(),
# which refuses to go on without SOURCE_DATE_EPOCH. The date is looked for
# only then: the module alone carries none, so a firmware build of it needs
# neither git nor a date, and a vendored tree looks up no git of its own.
function(_tavo_find_source_date_epoch)
  set(epoch "")
  set(no_epoch "")
  find_package(Git QUIET)
  set(git_top)
  if(GIT_EXECUTABLE)
    execute_process(COMMAND ${GIT_EXECUTABLE} -C ${PROJECT_SOURCE_DIR} rev-parse --show-toplevel
      OUTPUT_VARIABLE git_top OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  endif()
  set(own_repository FALSE)
  if(git_top)
    file(REAL_PATH "${git_top}" git_top)
    file(REAL_PATH "${PROJECT_SOURCE_DIR}" source_real)
    if(git_top STREQUAL source_real)
      set(own_repository TRUE)
    endif()
  endif()
  if(own_repository)
    # A new commit or checkout moves HEAD's log: configure again for its time.
    # Also when this run took the environment's date (cpack, which sets it,
    # re-running a configure that a commit made stale), so that the next plain
    # build takes the commit's again.
    execute_process(COMMAND ${GIT_EXECUTABLE} -C ${PROJECT_SOURCE_DIR} rev-parse --absolute-git-dir
      OUTPUT_VARIABLE git_dir OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(git_dir AND EXISTS "${git_dir}/logs/HEAD")
      set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${git_dir}/logs/HEAD")
    endif()
  endif()
  if(DEFINED ENV{SOURCE_DATE_EPOCH})
    set(epoch "$ENV{SOURCE_DATE_EPOCH}")
  elseif(NOT own_repository)
    if(git_top)
      set(where "lies inside the git work tree ${git_top}, whose commits are not this project's")
    else()
      set(where "is not a git clone")
    endif()
    set(no_epoch "No SOURCE_DATE_EPOCH in the environment, and ${PROJECT_SOURCE_DIR} ${where}: "
      "set SOURCE_DATE_EPOCH (seconds since 1970, the release's date) to build it.")
  else()
    execute_process(COMMAND ${GIT_EXECUTABLE} -C ${PROJECT_SOURCE_DIR} log -1 --format=%ct
      OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(NOT epoch MATCHES "^[0-9]+$")
      set(epoch "")
      set(no_epoch "No SOURCE_DATE_EPOCH in the environment and no commit in ${PROJECT_SOURCE_DIR} to take it "
        "from: set SOURCE_DATE_EPOCH (seconds since 1970) to build it.")
    endif()
  endif()
  if(NOT epoch STREQUAL "")
    if(NOT epoch MATCHES "^[0-9]+$")
      message(FATAL_ERROR "SOURCE_DATE_EPOCH '${epoch}' is not a count of seconds")
    endif()
    # For whatever this configure run stamps (string(TIMESTAMP) reads it too).
    set(ENV{SOURCE_DATE_EPOCH} "${epoch}")
  endif()
  set(TAVO_SOURCE_DATE_EPOCH "${epoch}" PARENT_SCOPE)
  set(_tavo_no_epoch "${no_epoch}" PARENT_SCOPE)
endfunction()

# Called by whatever is dated by TAVO_SOURCE_DATE_EPOCH, before it uses it.
macro(tavo_require_source_date_epoch)
  if(NOT DEFINED TAVO_SOURCE_DATE_EPOCH)
    _tavo_find_source_date_epoch()
  endif()
  if(TAVO_SOURCE_DATE_EPOCH STREQUAL "")
    message(FATAL_ERROR ${_tavo_no_epoch})
  endif()
endmacro()
