/*
 * SPDX-License-Identifier: MIT
 * Copyright (c) 2026 The tavo_cctv authors
 */
/*
 * The public header alone, compiled as C and as C++ in each standard by
 * header_check.sh, which names the project's version in TAVO_PROJECT_MAJOR,
 * _MINOR and _PATCH.
 */
#include "tavo_cctv.h"

#if TAVO_CCTV_VERSION_MAJOR != TAVO_PROJECT_MAJOR || TAVO_CCTV_VERSION_MINOR != TAVO_PROJECT_MINOR || \
    TAVO_CCTV_VERSION_PATCH != TAVO_PROJECT_PATCH
#error "tavo_cctv.h gives another version than the project's"
#endif
#if TAVO_CCTV_VERSION != TAVO_PROJECT_MAJOR * 10000 + TAVO_PROJECT_MINOR * 100 + TAVO_PROJECT_PATCH
#error "TAVO_CCTV_VERSION is not MAJOR * 10000 + MINOR * 100 + PATCH"
#endif

int tavo_header_check(void);
int tavo_header_check(void) { return TAVO_PAN_LEFT | TAVO_IRIS_OPEN | (int)sizeof(module_config); }
