/*
 * SPDX-License-Identifier: MIT
 * Copyright (c) 2026 The tavo_cctv authors
 */
/*
 * A recorder in miniature, in C: loads the module by path, reads its
 * records, binds a pipe as the line and checks what comes out.
 */
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "tavo_cctv.h"

/* Checks the module from plain C through dlopen and dlsym, with no test framework. A failed check
   is reported and counted here and the run goes on, so one run shows every mismatch; main turns
   the count into exit status 1. Status 2 is kept for a setup that cannot go on, such as a module
   that does not load or a missing entry point. */
static int failures;

static void check(int ok, const char *what)
{
    if (!ok) {
        fprintf(stderr, "FAIL: %s\n", what);
        ++failures;
    }
}

int main(int argc, char **argv)
{
    const char *path = argc > 1 ? argv[1] : "libtavo_cctv.so";
    void *module = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (module == NULL) {
        fprintf(stderr, "%s\n", dlerror());
        return 2;
    }
    void (*get_info)(module_info *) = (void (*)(module_info *))dlsym(module, "ptz_get_module_info");
    void (*get_config)(module_config *) = (void (*)(module_config *))dlsym(module, "ptz_get_module_config");
    int32_t (*set_address)(int32_t, int32_t) = (int32_t(*)(int32_t, int32_t))dlsym(module, "ptz_set_address");
    int32_t (*set_move)(int32_t) = (int32_t(*)(int32_t))dlsym(module, "ptz_set_move");
    if (!get_info || !get_config || !set_address || !set_move) {
        fprintf(stderr, "missing entry point\n");
        return 2;
    }

    module_info info;
    memset(&info, 0, sizeof info);
    get_info(&info);
    check(strcmp(info.name, "P/T/Z Module") == 0, "module name");
    check(strcmp(info.version, "1.00") == 0, "version");
    check(strcmp(info.protocol, "TAVO-CCTV") == 0, "protocol");

    module_config config;
    get_config(&config);
    check(config.words[0] == 13 && config.words[1] == 48, "line settings B9600 CS8");

    /* The pipe buffers the frame, so set_move can finish writing before this same thread starts to
       read. */
    int line[2];
    if (pipe(line) != 0)
        return 2;
    check(set_address(line[1], 1) == 0, "bind");
    check(set_move(TAVO_PAN_LEFT) == 1, "move");
    unsigned char got[6] = {0};
    check(read(line[0], got, sizeof got) == 6, "six bytes");
    /* The last byte is the exclusive or of the five before it: 01 ^ 00 ^ 18 ^ 02 ^ 03 = 18. */
    static const unsigned char want[6] = {0x01, 0x00, 0x18, 0x02, 0x03, 0x18};
    check(memcmp(got, want, sizeof want) == 0, "drive frame");

    printf("%s: %s %s %s, %d failed\n", path, info.name, info.version, info.protocol, failures);
    return failures == 0 ? 0 : 1;
}
