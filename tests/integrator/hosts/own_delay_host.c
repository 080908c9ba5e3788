/*
 * SPDX-License-Identifier: MIT
 * Copyright (c) 2026 The tavo_cctv authors
 *
 * A recorder with a delay_usec() of its own, a common name. Built two ways:
 * linked with -ltavo_cctv (TAVO_LINKED), and loading the module with dlopen
 * from a program built with -rdynamic, which exports its delay_usec() too.
 * Either way the module's pauses must stay the module's: it binds a pipe as
 * the line, stops the camera (five frames, four pauses of 100 us) and
 * checks the frames, that its own delay_usec() was not called, and that
 * the pauses were slept all the same.
 * usage: own_delay_host             (linked)
 *        own_delay_host MODULE      (loaded)
 */
#define _POSIX_C_SOURCE 200809L
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <tavo_cctv.h>

#ifndef TAVO_LINKED
#include <dlfcn.h>
#endif

static int own_calls;

/* The recorder's own, which counts and does not sleep. */
void delay_usec(int32_t usec)
{
    (void)usec;
    ++own_calls;
}

static double seconds(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (double)now.tv_sec + (double)now.tv_nsec / 1e9;
}

int main(int argc, char **argv)
{
    int32_t (*set_address)(int32_t, int32_t);
    int32_t (*set_move)(int32_t);
#ifdef TAVO_LINKED
    (void)argc;
    (void)argv;
    set_address = ptz_set_address;
    set_move = ptz_set_move;
#else
    void *module = dlopen(argc > 1 ? argv[1] : "libtavo_cctv.so", RTLD_NOW);
    void *symbols[3] = {NULL, NULL, NULL};
    if (module == NULL) {
        fprintf(stderr, "%s\n", dlerror());
        return 2;
    }
    symbols[0] = dlsym(module, "ptz_set_address");
    symbols[1] = dlsym(module, "ptz_set_move");
    symbols[2] = dlsym(module, "delay_usec");
    if (symbols[0] == NULL || symbols[1] == NULL || symbols[2] == NULL) {
        fprintf(stderr, "an entry point is missing\n");
        return 2;
    }
    memcpy(&set_address, &symbols[0], sizeof set_address);
    memcpy(&set_move, &symbols[1], sizeof set_move);
    /* The module still exports a delay_usec of its own. */
    void (*own)(int32_t) = delay_usec;
    void *own_symbol;
    memcpy(&own_symbol, &own, sizeof own_symbol);
    if (symbols[2] == own_symbol) {
        fprintf(stderr, "the module's delay_usec is the host's\n");
        return 1;
    }
#endif

    int line[2];
    if (pipe(line) != 0) {
        perror("pipe");
        return 2;
    }
    if (set_address(line[1], 1) != 0) {
        fprintf(stderr, "ptz_set_address refused\n");
        return 1;
    }
    const double start = seconds();
    if (set_move(0) != 1) {
        fprintf(stderr, "ptz_set_move(0) did not answer 1\n");
        return 1;
    }
    const double took = seconds() - start;

    static const unsigned char stop[30] = {
        0x01, 0x00, 0x13, 0x00, 0x00, 0x12, 0x01, 0x00, 0x14, 0x00, 0x00, 0x15, 0x01, 0x00, 0x24,
        0x04, 0x00, 0x21, 0x01, 0x00, 0x25, 0x04, 0x00, 0x20, 0x01, 0x00, 0x23, 0x05, 0x00, 0x27,
    };
    unsigned char got[sizeof stop];
    size_t have = 0;
    while (have < sizeof got) {
        ssize_t n = read(line[0], got + have, sizeof got - have);
        if (n <= 0) {
            fprintf(stderr, "the line carried %zu bytes\n", have);
            return 1;
        }
        have += (size_t)n;
    }
    int failed = 0;
    if (memcmp(got, stop, sizeof stop) != 0) {
        fprintf(stderr, "the line did not carry the stop sequence\n");
        failed = 1;
    }
    if (own_calls != 0) {
        fprintf(stderr, "the module called the host's delay_usec %d times\n", own_calls);
        failed = 1;
    }
    if (took < 400e-6) {
        fprintf(stderr, "the stop sequence took %.0f us, less than its four pauses\n", took * 1e6);
        failed = 1;
    }
    /* The host's own calls still reach its own. */
    delay_usec(100);
    if (own_calls != 1) {
        fprintf(stderr, "the host's delay_usec(100) reached another function\n");
        failed = 1;
    }
    if (!failed)
        printf("five frames in %.0f us, the host's delay_usec untouched\n", took * 1e6);
    return failed;
}
