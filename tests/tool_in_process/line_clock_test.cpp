// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
// The session's clock of the line: bytes written behind others go on the
// wire once those have gone, at the line's rate, and where the port says
// what it still holds its word is taken.
#include <chrono>

#include <gtest/gtest.h>

#include "ptz/session/line_clock.h"

namespace {

using tavo::Clock;
using std::chrono::milliseconds;

constexpr double kCharacterMs = 10.0 / 9600 * 1000; // 9600 baud, 10 bits a character

double ms_between(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double, std::milli>(b - a).count();
}

TEST(LineClock, BytesBehindOthersGoOnTheWireOnceThoseHaveGone)
{
    tavo::LineClock clock(kCharacterMs);
    const Clock::time_point t0 = Clock::now();
    // A quiet line: the frame is on the wire as it is written.
    EXPECT_EQ(clock.wrote(6, t0, t0, 0), t0);
    EXPECT_NEAR(ms_between(t0, clock.free_at()), 6 * kCharacterMs, 0.001);
    // A stop written 1 ms later waits for the frame before it.
    const Clock::time_point stop_on_wire = clock.wrote(30, t0 + milliseconds(1), t0 + milliseconds(1), 0);
    EXPECT_NEAR(ms_between(t0, stop_on_wire), 6 * kCharacterMs, 0.001);
    EXPECT_NEAR(ms_between(t0, clock.free_at()), 36 * kCharacterMs, 0.001);
    // Written after the line has gone quiet again: at once.
    const Clock::time_point later = t0 + milliseconds(100);
    EXPECT_EQ(clock.wrote(6, later, later, 0), later);
    // A call slower than the line: its last frame leaves once written.
    const Clock::time_point slow = t0 + milliseconds(200);
    clock.wrote(30, slow, slow + milliseconds(50), 0);
    EXPECT_NEAR(ms_between(slow + milliseconds(50), clock.free_at()), 6 * kCharacterMs, 0.001);
}

TEST(LineClock, WhatThePortSaysItHoldsIsTaken)
{
    tavo::LineClock clock(kCharacterMs);
    const Clock::time_point before = Clock::now();
    // The port still holds 36 bytes (some of another's): the clock follows it.
    const Clock::time_point on_wire = clock.wrote(6, before, before, 36);
    const Clock::time_point after = Clock::now();
    EXPECT_GE(ms_between(before, clock.free_at()), 36 * kCharacterMs);
    EXPECT_LE(ms_between(after, clock.free_at()), 36 * kCharacterMs + 0.001);
    EXPECT_NEAR(ms_between(on_wire, clock.free_at()), 6 * kCharacterMs, 0.001);
    EXPECT_GT(clock.backlog_ms(), 30 * kCharacterMs);
}

} // namespace
