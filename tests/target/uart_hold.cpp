// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
// The booted guest's held UART: holds the output of a serial line, as a
// far end that is not ready does with flow control (tcflow(TCOOFF) on a
// descriptor of its own, opened before the tool takes the line), until a
// number of bytes is queued in it (TIOCOUTQ), keeps them held a while
// more, then lets them go (TCOON) and waits for the queue to empty:
//
//   uart_hold LINE BYTES MS
//
// It says "uart_hold: holding LINE" once the output is held, and what it
// saw at the end. Status 0 when BYTES were queued and then left the line;
// 1 when they never were (within 10 s), with the output let go all the
// same; 2 for a line it cannot hold.
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

int queued(int fd)
{
    int n = -1;
    return ioctl(fd, TIOCOUTQ, &n) == 0 ? n : -1;
}

// Polls the queue every 5 ms until it holds at least `least` bytes (or, with
// least 0, none), for at most `most`; the last count seen.
int wait_queue(int fd, int least, std::chrono::milliseconds most)
{
    const auto until = Clock::now() + most;
    int n = queued(fd);
    while ((least > 0 ? n < least : n > 0) && Clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        n = queued(fd);
    }
    return n;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: uart_hold LINE BYTES MS\n");
        return 2;
    }
    const char *line = argv[1];
    const int bytes = std::atoi(argv[2]);
    const auto held_more = std::chrono::milliseconds(std::atoi(argv[3]));
    const int fd = open(line, O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 || tcflow(fd, TCOOFF) != 0) {
        std::fprintf(stderr, "uart_hold: cannot hold %s: %s\n", line, std::strerror(errno));
        return 2;
    }
    std::printf("uart_hold: holding %s\n", line);
    std::fflush(stdout);
    const int seen = wait_queue(fd, bytes, std::chrono::seconds(10));
    if (seen >= bytes)
        std::this_thread::sleep_for(held_more);
    const int before = queued(fd);
    tcflow(fd, TCOON);
    const int left = wait_queue(fd, 0, std::chrono::seconds(2));
    std::printf("uart_hold: %d bytes queued while held, %d when let go, %d left after\n", seen, before, left);
    close(fd);
    return seen >= bytes && left == 0 ? 0 : 1;
}
