# SPDX-License-Identifier: MIT
# Copyright (c) 2026 The tavo_cctv authors
# Run by cpack once the install components are in its staging tree, before
# it packs them (CPACK_PRE_BUILD_SCRIPTS): every directory there is made
# 0755, whatever the umask cpack ran under made it. Files have their modes
# from their install rules already.
file(GLOB_RECURSE _tavo_entries LIST_DIRECTORIES true "${CPACK_TEMPORARY_DIRECTORY}/*")
set(_tavo_directories "${CPACK_TEMPORARY_DIRECTORY}")
foreach(_entry IN LISTS _tavo_entries)
  if(IS_DIRECTORY "${_entry}" AND NOT IS_SYMLINK "${_entry}")
    list(APPEND _tavo_directories "${_entry}")
  endif()
endforeach()
file(CHMOD ${_tavo_directories}
  DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
