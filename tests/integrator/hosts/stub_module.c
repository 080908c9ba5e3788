/*
 * SPDX-License-Identifier: MIT
 * Copyright (c) 2026 The tavo_cctv authors
 *
 * Stands in for another release of libtavo_cctv.so at a host's link: one
 * built before the exports had a symbol version (no version script), or a
 * later one with a new entry point in a node of its own (TAVO_NEWER, with
 * the version script the check writes). Hosts linked against it are then
 * run against the real module. Nothing here is ever called.
 */
#include <stdint.h>

int32_t ptz_set_address(int32_t fd, int32_t address)
{
    return fd + address;
}

int32_t ptz_set_move(int32_t bits)
{
    return bits;
}

#ifdef TAVO_NEWER
int32_t ptz_zoom_to(int32_t position)
{
    return position;
}
#endif
