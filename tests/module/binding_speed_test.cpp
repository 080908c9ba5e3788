// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
// Binding the line and camera address, choosing the speed, and the entry
// points the protocol has no frames for.
#include "harness/module_fixture.h"

namespace {

using harness::frame;
using harness::kLine;

// These tests read the driver context through what it sends: after each change of binding, address
// or speed they issue one pan to the left and compare its result and frame. The context outlives
// single calls, so a test depends on the order of its steps, and a refused call has to leave the
// next pan unchanged. The fixture's bind() empties the record as well as setting the address, so a
// trace read afterwards starts from that point.
class Binding : public harness::ModuleTest {
protected:
    // A single pan frame tells whether the context is bound and which speed
    // code it carries.
    std::string pan_left()
    {
        // Emptying the record first limits the trace to this one call. At address 1 and code 3 the
        // text is "1: 01 00 18 02 03 18"; unbound it is "-1: " with nothing after it.
        clear();
        const int32_t result = api.set_move(TAVO_PAN_LEFT);
        return std::to_string(result) + ": " + trace();
    }
};

TEST_F(Binding, LoadTimeContextIsUnboundAtSpeedCodeThree)
{
    EXPECT_EQ(pan_left(), "-1: ");
    bind(1);
    EXPECT_EQ(pan_left(), "1: " + frame(1, 0x18, 2, 3));
}

TEST_F(Binding, SecondLoadStartsFromTheLoadTimeContext)
{
    // Address, speed code and menu state are all moved off their load-time values, and the pan
    // proves it: with the menu open it sends a 0x28 pair instead of a drive. Any of the three
    // surviving the reload would then show below.
    bind(9);
    ASSERT_EQ(api.set_speed(100), 0);
    ASSERT_EQ(api.menu(1), 0);
    ASSERT_EQ(pan_left(), "1: " + frame(9, 0x28, 0, 0) + " ~ " + frame(9, 0x28, 255, 0));

    reload();
    EXPECT_EQ(pan_left(), "-1: ");
    bind(1);
    EXPECT_EQ(pan_left(), "1: " + frame(1, 0x18, 2, 3)) << "drives, not menu keys, at code 3";
}

struct AddressCase {
    int32_t fd;
    int32_t address;
    int32_t result;
};

TEST_F(Binding, AddressRulesUseSignedComparisons)
{
    // Both ends of the accepted range are tried, 1 and 128 against 0 and 129. INT32_MIN + 1 is
    // accepted because it is below the upper limit as a signed number; compared unsigned it would
    // be far above 128 and refused.
    const AddressCase cases[] = {
        {kLine, 1, 0}, {kLine, 128, 0}, {kLine, 0, -1},       {kLine, 129, -1},
        {kLine, INT32_MIN + 1, 0},      {-1, 5, -1},          {INT32_MIN, 5, -1},
        {kLine, INT32_MAX, -1},         {0, 1, 0},            {INT32_MAX, 7, 0},
    };
    for (const AddressCase &c : cases)
        EXPECT_EQ(api.set_address(c.fd, c.address), c.result) << "fd " << c.fd << " address " << c.address;
    EXPECT_EQ(trace(), "") << "binding sends nothing";
}

TEST_F(Binding, RefusedBindChangesNeitherVariable)
{
    bind(5);
    // Each refused call carries values that differ from the bound ones, so a half-applied bind
    // would show: address 7 in the first byte of the frame, or a write on kLine + 1 marked with
    // its descriptor in the trace.
    EXPECT_EQ(api.set_address(-1, 7), -1);   // only the descriptor at fault
    EXPECT_EQ(api.set_address(kLine + 1, 0), -1); // only the address at fault
    EXPECT_EQ(api.set_address(kLine + 1, 129), -1);
    EXPECT_EQ(pan_left(), "1: " + frame(5, 0x18, 2, 3)) << "still fd 42, address 5";
}

TEST_F(Binding, NegativeAddressIsStoredAndUnbinds)
{
    bind(5);
    EXPECT_EQ(api.set_address(kLine, -1), 0);
    EXPECT_EQ(pan_left(), "-1: ");
    EXPECT_EQ(api.set_control(TAVO_ZOOM_IN), -1);
    EXPECT_EQ(api.set_move(0), -1) << "stop refused too";
    EXPECT_EQ(trace(), "");

    // Presets do not look at the binding: the stored address goes out as its low byte.
    EXPECT_EQ(api.preset_input(5), -1);
    EXPECT_EQ(trace(), frame(0xFF, 0x1D, 0, 5));

    // A valid address is enough to bind again; nothing else has to be reset after a negative one.
    EXPECT_EQ(api.set_address(kLine, 128), 0);
    EXPECT_EQ(pan_left(), "1: " + frame(128, 0x18, 2, 3));
}

struct NegativeAddressCase {
    int32_t address;
    int address_byte; // what presets still send
};

TEST_F(Binding, EveryNegativeAddressUnbindsMotionAndLens)
{
    // The byte is the low eight bits of the two's complement value: -129 is 0xFFFFFF7F and gives
    // 0x7F, -256 gives 0x00.
    const NegativeAddressCase cases[] = {
        {-1, 0xFF},   {-2, 0xFE},   {-7, 0xF9},           {-128, 0x80},
        {-129, 0x7F}, {-256, 0x00}, {INT32_MIN + 1, 0x01}, {INT32_MIN, 0x00},
    };
    for (const NegativeAddressCase &c : cases) {
        bind(5); // bound first: the negative address is what unbinds
        ASSERT_EQ(api.set_address(kLine, c.address), 0) << c.address;
        for (int32_t bits : {0, 0x800, 0x400, 0x1, 0x5, 0x9, -1})
            EXPECT_EQ(api.set_move(bits), -1) << "address " << c.address << ", motion 0x" << std::hex << bits;
        for (int32_t bits : {0, 0x10, 0x250, -1})
            EXPECT_EQ(api.set_control(bits), -1) << "address " << c.address << ", control 0x" << std::hex << bits;
        EXPECT_EQ(trace(), "") << "nothing written, nothing slept, address " << c.address;
        EXPECT_EQ(stderr_text(), "");

        // The address is stored all the same: a scan goes out with its low byte.
        EXPECT_EQ(api.autoscan(1), 0);
        // The record was still empty after the refused calls, so it now holds the scan frame
        // alone.
        EXPECT_EQ(trace(), frame(c.address_byte, 0x11, 1, 1)) << c.address;
    }
}

TEST_F(Binding, DescriptorZeroBindsButNothingReachesIt)
{
    bind(1, 0);
    EXPECT_EQ(api.set_move(TAVO_PAN_LEFT | TAVO_TILT_UP), 1);
    EXPECT_EQ(api.set_move(TAVO_MOVE_SCAN), 0) << "an unwritten frame is not a failure";
    EXPECT_EQ(api.set_move(0), 1);
    EXPECT_EQ(harness::write_calls(), 0u);
    // Four of the five pauses belong to the stop, which sends five frames with a pause between
    // them; the remaining one comes from the moves before it.
    EXPECT_EQ(trace(), "~ ~ ~ ~ ~") << "pauses are slept all the same";
}

struct SpeedCase {
    int32_t speed;
    int code;
};

TEST_F(Binding, SpeedBandsGiveTheirCodes)
{
    // Both edges of each band are listed, so a limit off by one fails: 10 still gives code 1 while
    // 11 gives code 2.
    const SpeedCase cases[] = {
        {0, 1},  {10, 1}, {11, 2}, {30, 2}, {31, 3}, {50, 3}, {51, 4},
        {70, 4}, {71, 5}, {80, 5}, {81, 6}, {90, 6}, {91, 7}, {100, 7},
    };
    bind(1);
    for (const SpeedCase &c : cases) {
        ASSERT_EQ(api.set_speed(c.speed), 0) << c.speed;
        EXPECT_EQ(pan_left(), "1: " + frame(1, 0x18, 2, c.code)) << "speed " << c.speed;
    }
}

TEST_F(Binding, SpeedOutOfBandIsRefusedAndCodeKept)
{
    bind(1);
    // Speed 75 selects code 5, which differs from the load-time 3, so a refused speed that fell
    // back to the default would be noticed.
    ASSERT_EQ(api.set_speed(75), 0);
    clear();
    for (int32_t speed : {101, -1, INT32_MIN, INT32_MAX, 1000})
        EXPECT_EQ(api.set_speed(speed), -1) << speed;
    EXPECT_EQ(trace(), "") << "setting the speed sends nothing";
    EXPECT_EQ(pan_left(), "1: " + frame(1, 0x18, 2, 5));
}

TEST_F(Binding, SpeedSetBeforeBindingRidesTheFirstDrive)
{
    // The speed is accepted with no line bound. Code 1 in the later frame shows that binding does
    // not put the load-time 3 back.
    ASSERT_EQ(api.set_speed(0), 0);
    bind(1);
    EXPECT_EQ(pan_left(), "1: " + frame(1, 0x18, 2, 1));
}

TEST_F(Binding, UnofferedEntryPointsAnswerMinusOne)
{
    // The unbound round has to come first, since the bind in the second round stays in force.
    for (bool bound : {false, true}) {
        if (bound)
            bind(1);
        for (const char *name : tavo::kUnofferedEntryPoints)
            for (int32_t arg : {0, 1, -1, INT32_MAX})
                EXPECT_EQ(entry(name)(arg), -1) << name << (bound ? " bound" : " unbound");
    }
    EXPECT_EQ(trace(), "");
    EXPECT_EQ(pan_left(), "1: " + frame(1, 0x18, 2, 3)) << "context untouched";
    EXPECT_EQ(stderr_text(), "");
}

} // namespace
