/*
 * SPDX-License-Identifier: MIT
 * Copyright (c) 2026 The tavo_cctv authors
 */
/*
 * Runs a program with a new pseudo-terminal's name in place of the argument
 * "@PTY@", collects every byte it writes to that terminal and prints them
 * in hex, one space apart, on stdout. Exits with the program's status.
 * usage: pty_capture PROGRAM ARG... (one ARG is @PTY@)
 */
#define _DEFAULT_SOURCE
#include <errno.h>
#include <poll.h>
#include <pty.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

static void take(int master, int wait_ms, int *count)
{
    struct pollfd p = {master, POLLIN, 0};
    while (poll(&p, 1, wait_ms) > 0 && (p.revents & POLLIN)) {
        unsigned char buf[256];
        ssize_t n = read(master, buf, sizeof buf);
        if (n <= 0)
            return;
        for (ssize_t i = 0; i < n; ++i)
            printf("%s%02X", (*count)++ ? " " : "", buf[i]);
    }
}

int main(int argc, char **argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: pty_capture PROGRAM ARG...\n");
        return 2;
    }
    int master, slave;
    char name[256];
    if (openpty(&master, &slave, name, NULL, NULL) != 0) {
        perror("openpty");
        return 2;
    }
    for (int i = 1; i < argc; ++i)
        if (strcmp(argv[i], "@PTY@") == 0)
            argv[i] = name;
    pid_t child = fork();
    if (child < 0) {
        perror("fork");
        return 2;
    }
    if (child == 0) {
        close(master);
        close(slave);
        execvp(argv[1], argv + 1);
        perror(argv[1]);
        _exit(127);
    }
    int count = 0, status = 0;
    for (;;) {
        take(master, 50, &count);
        pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child)
            break;
        if (done < 0 && errno != EINTR) {
            perror("waitpid");
            return 2;
        }
    }
    take(master, 200, &count); /* what is still on its way */
    printf("\n");
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
