/*
 * SPDX-License-Identifier: MIT
 * Copyright (c) 2026 The tavo_cctv authors
 *
 * A host built against a later module, whose new entry point lies in the
 * symbol version node TAVO_CCTV_1.1: an older module must refuse it at
 * start, before it prints anything, not at its first call of that entry
 * point (it is linked with lazy binding to show it).
 */
#include <stdint.h>
#include <stdio.h>

int32_t ptz_zoom_to(int32_t position);

int main(void)
{
    printf("started\n");
    fflush(stdout);
    return ptz_zoom_to(0) == 0 ? 0 : 1;
}
