// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
// Pan and tilt requests: drive frames, menu keys, scan 255 and the stop
// sequence.
#include <cerrno>
#include <cstring>

#include "harness/module_fixture.h"

namespace {

using harness::frame;

using harness::kStopSequence;

// Checks how set_move() turns direction bits into drive frames, or into menu keys while the menu
// is open, and how it handles scan, stop, failed frames and a missing binding. The three helpers
// spell the expected frames for address 1 and speed code 4, which SetUp() puts in force, so they
// must change together. move() clears the recording, makes the call and returns "result: trace"
// for comparison. The table kMoves is run twice, once in each mode.
std::string drive(int direction) { return frame(1, 0x18, direction, 4); }
std::string key(int k) { return frame(1, 0x28, k, 0); }
std::string press(int k) { return key(k) + " ~ " + key(255); }

// Address 1, speed code 4.
class Motion : public harness::ModuleTest {
protected:
    void SetUp() override
    {
        harness::ModuleTest::SetUp();
        bind(1);
        ASSERT_EQ(api.set_speed(60), 0);
    }

    // Drops the frame that opens the menu from the recording, so that traces and write counts
    // begin with the next request.
    void open_menu()
    {
        ASSERT_EQ(api.menu(1), 0);
        clear();
    }

    std::string move(int32_t bits)
    {
        clear();
        const int32_t result = api.set_move(bits);
        return std::to_string(result) + ": " + trace();
    }
};

// One value with its expected trace in both modes. An empty menu column means the value sends
// nothing while the menu is open, though the result is still 1.
struct MoveCase {
    int32_t bits;
    std::string driving;
    std::string menu;
};

// Every value reduces to one row: 0x4 beats 0x8, 0x1 beats 0x2, and with no
// direction left the value pans the second way.
const MoveCase kMoves[] = {
    {0x1, drive(2), press(0)},
    {0x2, drive(3), press(1)},
    {0x4, drive(1), press(2)},
    {0x8, drive(0), press(3)},
    {0x5, drive(2) + " ~ " + drive(1), ""},
    {0x6, drive(3) + " ~ " + drive(1), ""},
    {0x9, drive(2) + " ~ " + drive(0), key(6)},
    {0xA, drive(3) + " ~ " + drive(0), key(5)},
    {0x3, drive(2), press(0)},
    {0xC, drive(1), press(2)},
    {0xE, drive(3) + " ~ " + drive(1), ""},
    {0xF, drive(2) + " ~ " + drive(1), ""},
    {0xB, drive(2) + " ~ " + drive(0), key(6)},
    {0x10, drive(3), press(1)},
    {0xC00, drive(3), press(1)},
    {0x401, drive(2), press(0)},
    {0x40C, drive(1), press(2)},
    {0x808, drive(0), press(3)},
    {-1, drive(2) + " ~ " + drive(1), ""},
    {INT32_MIN, drive(3), press(1)},
    {0x7FFFF3F0, drive(3), press(1)},
};

TEST_F(Motion, EveryValueDrivesItsRow)
{
    // As an example, 0xE is 0x8 + 0x4 + 0x2: 0x4 beats 0x8 and 0x2 is the only pan bit, so
    // drive(3) and then drive(1) go out. The bits 0x400 and 0x800 have a meaning only when they
    // stand alone: 0x401 just pans, and 0xC00 falls to the default pan.
    for (const MoveCase &c : kMoves)
        EXPECT_EQ(move(c.bits), "1: " + c.driving) << std::hex << "0x" << c.bits;
}

TEST_F(Motion, MenuOpenTurnsDirectionsIntoKeys)
{
    open_menu();
    for (const MoveCase &c : kMoves)
        EXPECT_EQ(move(c.bits), "1: " + c.menu) << std::hex << "0x" << c.bits;
}

TEST_F(Motion, ClosingTheMenuDrivesAgain)
{
    open_menu();
    ASSERT_EQ(api.menu(0), 0);
    EXPECT_EQ(move(0x1), "1: " + drive(2));
}

TEST_F(Motion, ZeroAndStopBitRunTheStopSequenceInEitherMode)
{
    EXPECT_EQ(move(0), "1: " + kStopSequence);
    EXPECT_EQ(move(0x800), "1: " + kStopSequence);
    open_menu();
    // Stop is not turned into keys; the open menu gets the same five frames.
    EXPECT_EQ(move(0), "1: " + kStopSequence);
    EXPECT_EQ(move(0x800), "1: " + kStopSequence);
}

TEST_F(Motion, ScanBitAloneRunsScan255AndPassesItsResult)
{
    // The 0 is the scan's own result, where drive requests return 1. Scan 255 is reachable this
    // way although autoscan() itself refuses values above 6.
    EXPECT_EQ(move(0x400), "0: 01 00 11 01 FF EE");
    open_menu();
    EXPECT_EQ(move(0x400), "0: 01 00 11 01 FF EE") << "menu makes no difference";

    clear();
    harness::fail_write(6, EIO);
    EXPECT_EQ(api.set_move(0x400), -1);
    EXPECT_EQ(stderr_text(), "write: " + std::string(strerror(EIO)) + "\n");
}

TEST_F(Motion, FailedFramesStillReturnOneAndTheSequenceGoesOn)
{
    clear();
    // A failed frame uses up only the writes it got to: the first takes call 1, the second calls 2
    // to 7, so call 8 opens the third.
    harness::fail_write(1, EIO);  // first halt frame
    harness::fail_write(8, EIO);  // third frame, first byte
    EXPECT_EQ(api.set_move(0), 1);
    EXPECT_EQ(trace(), "01! ~ 01 00 14 00 00 15 ~ 01! ~ 01 00 25 04 00 20 ~ 01 00 23 05 00 27");

    clear();
    harness::fail_write(1, EIO);
    EXPECT_EQ(api.set_move(0x5), 1);
    EXPECT_EQ(trace(), "01! ~ " + drive(1));
}

struct MenuFaultCase {
    int fail_at; // write call, counted from the key frame's first byte
    std::string expected;
};

TEST_F(Motion, FailedMenuKeyStillPausesAndReleases)
{
    open_menu();
    // The key frame takes writes 1 to 6, so write 7 is the first byte of the release. Wherever the
    // key frame breaks off, the pause and key 255 still follow, so the camera is not left with a
    // key held.
    const MenuFaultCase cases[] = {
        {1, "01! ~ " + key(255)},                // key frame, first byte
        {4, "01 00 28 00! ~ " + key(255)},       // key frame, key byte
        {6, "01 00 28 00 00 29! ~ " + key(255)}, // key frame, check byte
        {7, key(0) + " ~ 01!"},                  // the release frame itself
    };
    const std::string report = "write: " + std::string(strerror(EIO)) + "\n";
    std::string reports;
    for (const MenuFaultCase &c : cases) {
        clear();
        harness::fail_write(c.fail_at, EIO);
        EXPECT_EQ(api.set_move(TAVO_PAN_LEFT), 1) << "write " << c.fail_at;
        EXPECT_EQ(trace(), c.expected) << "write " << c.fail_at;
        // clear() does not empty stderr, so the expected text grows by one report per row.
        reports += report;
        EXPECT_EQ(stderr_text(), reports) << "one report for write " << c.fail_at;
    }
}

TEST_F(Motion, UnboundRefusesEveryValue)
{
    // The first round leaves the module as loaded; the second sets a descriptor with a negative
    // address. Both count as unbound.
    for (int32_t fd_address : {0, 1}) {
        reload();
        if (fd_address == 1) {
            ASSERT_EQ(api.set_address(harness::kLine, -1), 0); // descriptor set, address negative
        }
        // The scan bit is refused here as well, although autoscan() called directly does not look
        // at the binding.
        for (int32_t bits : {0, 0x800, 0x400, 0x1, 0x5, 0x9, -1}) {
            clear();
            EXPECT_EQ(api.set_move(bits), -1) << bits;
            EXPECT_EQ(trace(), "");
        }
    }
}

TEST_F(Motion, DescriptorZeroSleepsThePausesButWritesNothing)
{
    bind(1, 0);
    EXPECT_EQ(move(0x5), "1: ~");
    // Descriptor 0 with a valid address counts as bound, so results are the usual ones. The stop's
    // five frames shrink to the four pauses between them.
    EXPECT_EQ(move(0), "1: ~ ~ ~ ~");
    EXPECT_EQ(move(0x400), "0: ");
    EXPECT_EQ(move(0x2), "1: ");
}

} // namespace
