// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
// Presets, scans and the camera menu. None of these look at the binding.
#include <cerrno>
#include <cstring>

#include "harness/module_fixture.h"

namespace {

using harness::frame;

// Checks presets, scans and the menu switch, requests that run whether or not a line is bound.
// This constant holds the four frames that come before the last frame of a recall, with the pause
// after each, so a test only adds that last frame. call() clears the recording, invokes the given
// entry point and returns "result: trace". The menu tests use set_move() to see which mode the
// module is in, since menu() itself answers 0 either way.
const std::string kRecallSetup = "01 00 13 00 00 12 ~ 01 00 14 00 00 15 ~ 01 00 0B 0A 00 00 ~ 01 00 0C 0A 00 07 ~ ";

class Presets : public harness::ModuleTest {
protected:
    std::string call(int32_t (*fn)(int32_t), int32_t arg)
    {
        clear();
        const int32_t result = fn(arg);
        return std::to_string(result) + ": " + trace();
    }
};

TEST_F(Presets, InputSendsOneFrameAndAnswersMinusOne)
{
    bind(1);
    // The answer is -1 on success and on failure alike, so it tells a caller nothing about the
    // frame.
    EXPECT_EQ(call(api.preset_input, 5), "-1: 01 00 1D 00 05 19");
    EXPECT_EQ(call(api.preset_input, 256), "-1: " + frame(1, 0x1D, 0, 0));
    harness::fail_write(1, EIO);
    EXPECT_EQ(api.preset_input(7), -1);
}

struct RecallCase {
    int32_t preset;
    int preset_byte;
};

TEST_F(Presets, RecallSendsFiveFramesAndReturnsTheFullArgument)
{
    bind(1);
    EXPECT_EQ(call(api.preset_move, 5), "5: " + kRecallSetup + "01 00 11 00 05 15");
    // The frame carries only the low byte while the result is the whole argument: 0x12345 sends 45
    // and returns 0x12345.
    const RecallCase cases[] = {{0, 0}, {255, 0xFF}, {256, 0}, {0x12345, 0x45}, {-1, 0xFF}, {INT32_MIN, 0}};
    for (const RecallCase &c : cases)
        EXPECT_EQ(call(api.preset_move, c.preset),
                  std::to_string(c.preset) + ": " + kRecallSetup + frame(1, 0x11, 0, c.preset_byte));
}

TEST_F(Presets, OnlyTheRecallFrameDecidesTheResult)
{
    bind(1);
    // A frame that fails at its first byte uses one write. So the calls run 1, then 2 to 7, then
    // 8, then 9 to 14, and call 14 is the check byte of the fourth frame.
    harness::fail_write(1, EIO);  // HALT_1
    harness::fail_write(8, EIO);  // SETUP_1
    harness::fail_write(14, EIO); // SETUP_2
    EXPECT_EQ(api.preset_move(9), 9);
    EXPECT_EQ(stderr_text().size(), 3 * (std::string("write: ") + strerror(EIO) + "\n").size());

    clear();
    // With no earlier failure, five frames of six bytes put the last byte at call 30.
    harness::fail_write(30, EIO); // RUN, last byte
    EXPECT_EQ(api.preset_move(9), -1);
    EXPECT_EQ(trace(), kRecallSetup + "01 00 11 00 09 19!");
}

struct ScanCase {
    int32_t scan;
    std::string expected;
};

TEST_F(Presets, ScansZeroToSixRunAndOthersAreRefused)
{
    bind(1);
    // The range is checked on the full value: 256 is refused rather than cut to its low byte and
    // run as scan 0.
    const ScanCase cases[] = {
        {0, "0: " + frame(1, 0x11, 1, 0)}, {3, "0: " + frame(1, 0x11, 1, 3)}, {6, "0: 01 00 11 01 06 17"},
        {7, "-1: "}, {-1, "-1: "}, {INT32_MIN, "-1: "}, {INT32_MAX, "-1: "}, {256, "-1: "},
    };
    for (const ScanCase &c : cases)
        EXPECT_EQ(call(api.autoscan, c.scan), c.expected) << c.scan;

    clear();
    harness::fail_write(1, EIO);
    EXPECT_EQ(api.autoscan(1), -1);
}

TEST_F(Presets, NoLineBoundStillSleepsAndAnswers)
{
    // Without a line the writes are skipped and count as done, but the four pauses of a recall are
    // still slept.
    EXPECT_EQ(call(api.preset_move, 3), "3: ~ ~ ~ ~");
    EXPECT_EQ(call(api.autoscan, 2), "0: ");
    EXPECT_EQ(call(api.preset_input, 3), "-1: ");
    // For preset -1 the returned argument looks the same as a failure.
    EXPECT_EQ(call(api.preset_move, -1), "-1: ~ ~ ~ ~") << "the argument comes back unchanged";

    // The menu still switches: once bound, motion steers it.
    EXPECT_EQ(call(api.menu, 1), "0: ");
    // Binding does not reset the menu mode that was set while no line was bound.
    bind(1);
    EXPECT_EQ(api.set_move(TAVO_PAN_LEFT), 1);
    EXPECT_EQ(trace(), frame(1, 0x28, 0, 0) + " ~ " + frame(1, 0x28, 255, 0));
}

TEST_F(Presets, NegativeAddressGoesOutAsItsLowByte)
{
    // set_move() refuses a negative address, but these requests send its low byte: -2 leaves as
    // FE.
    ASSERT_EQ(api.set_address(harness::kLine, -2), 0);
    clear();
    EXPECT_EQ(api.autoscan(1), 0);
    EXPECT_EQ(trace(), frame(0xFE, 0x11, 1, 1));
}

class Menu : public harness::ModuleTest {};

TEST_F(Menu, OpenAndCloseFrames)
{
    bind(1);
    EXPECT_EQ(api.menu(1), 0);
    EXPECT_EQ(trace(), "01 00 28 04 00 2D");
    clear();
    EXPECT_EQ(api.menu(0), 0);
    EXPECT_EQ(trace(), "01 00 28 05 11 3D");
}

TEST_F(Menu, AnyNonzeroFlagOpensAndRepeatsResendTheFrame)
{
    bind(1);
    for (int32_t flag : {1, -1, INT32_MIN, 2}) {
        clear();
        EXPECT_EQ(api.menu(flag), 0);
        EXPECT_EQ(trace(), "01 00 28 04 00 2D") << flag;
    }
    clear();
    EXPECT_EQ(api.set_move(TAVO_TILT_DOWN), 1);
    // Any of the flags above leaves the menu open, so tilt down is sent as key 3 and its release.
    EXPECT_EQ(trace(), frame(1, 0x28, 3, 0) + " ~ " + frame(1, 0x28, 255, 0));
    // The second close sends its frame again although the menu is already closed.
    for (int i = 0; i < 2; ++i) {
        clear();
        EXPECT_EQ(api.menu(0), 0);
        EXPECT_EQ(trace(), "01 00 28 05 11 3D");
    }
    clear();
    api.set_move(TAVO_TILT_DOWN);
    // Back to a drive frame, at speed code 3 because no speed was set.
    EXPECT_EQ(trace(), frame(1, 0x18, 0, 3));
}

TEST_F(Menu, ModeSwitchesEvenWhenTheFrameFails)
{
    bind(1);
    harness::fail_write(1, EIO);
    // The result is 0 and the mode is switched even though the frame broke off at its first byte,
    // so module and camera may now disagree about the menu.
    EXPECT_EQ(api.menu(1), 0);
    clear();
    api.set_move(TAVO_PAN_RIGHT | TAVO_TILT_DOWN);
    // This diagonal is the single key 5, with no pause and no release after it.
    EXPECT_EQ(trace(), frame(1, 0x28, 5, 0));

    clear();
    harness::fail_write(3, EIO);
    EXPECT_EQ(api.menu(0), 0);
    clear();
    api.set_move(TAVO_PAN_RIGHT);
    EXPECT_EQ(trace(), frame(1, 0x18, 3, 3));
    // Both failed menu frames are reported, one for opening and one for closing, as clear() leaves
    // stderr alone.
    EXPECT_EQ(stderr_text(), std::string("write: ") + strerror(EIO) + "\nwrite: " + strerror(EIO) + "\n");
}

} // namespace
