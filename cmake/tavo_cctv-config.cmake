# SPDX-License-Identifier: MIT
# Copyright (c) 2026 The tavo_cctv authors
# find_package(tavo_cctv CONFIG): the imported target tavo_cctv::tavo_cctv,
# the module with the directory of tavo_cctv.h.
include("${CMAKE_CURRENT_LIST_DIR}/tavo_cctv-targets.cmake")
