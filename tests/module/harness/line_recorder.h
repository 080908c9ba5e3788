// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
// Stands in for the line and the clock: the test executable defines write()
// and nanosleep(), so the module loaded into it calls these instead of libc's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace harness {

struct LineEvent {
    enum Kind { Write, Sleep } kind;
    // Write
    int fd = -1;
    size_t length = 0;
    uint8_t byte = 0; // the first byte handed over
    // Sleep
    long long seconds = 0;
    long nanoseconds = 0;
    bool remainder_given = false;
    // Both
    long result = 0;
    int error = 0; // errno set with a failing result
};

// Recording is on between arm() and disarm(); writes are then simulated
// unless passthrough is set, and sleeps always return at once.
void arm();
void disarm();
void set_passthrough(bool on);

// k counts from 1 over write (or nanosleep) calls since arm().
void fail_write(int k, int error);
void write_returns_zero(int k);
void fail_sleep(int k, int error);

const std::vector<LineEvent> &events();
size_t write_calls();
size_t sleep_calls();

// The record as the line saw it: each write as its byte in hex ("XX!" when
// it failed, "XX=0" when it returned 0, "fdN:XX" off the expected fd), each
// 100 us pause as "~", any other sleep as "~<s>s<ns>ns".
std::string trace(int line_fd);

} // namespace harness
