/*
 * SPDX-License-Identifier: MIT
 * Copyright (c) 2026 The tavo_cctv authors
 */
/* Linked with tavo_cctv::tavo_cctv: the header from its include directory,
 * the module from its library. */
#include <stdio.h>
#include <string.h>

#include <tavo_cctv.h>

int main(void)
{
    module_info info;
    memset(&info, 0, sizeof info);
    ptz_get_module_info(&info);
    printf("consumer: %s %s %s\n", info.name, info.version, info.protocol);
    return strcmp(info.protocol, "TAVO-CCTV") == 0 && ptz_set_address(-1, 1) == -1 ? 0 : 1;
}
