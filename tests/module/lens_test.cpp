// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
// Lens requests: three pairs sent back to back, 0 as the full stop.
#include <cerrno>
#include <cstring>

#include "harness/module_fixture.h"

namespace {

using harness::frame;

using harness::kStopSequence;

// Checks which lens frames set_control() sends and what it returns. Each case goes through
// control(), which clears the recording, makes the call and joins result and trace as "result:
// trace", so "0: " means nothing was sent and "-1: " a refusal. SetUp() binds address 1, the
// address the frame constants below are built with.
class Lens : public harness::ModuleTest {
protected:
    void SetUp() override
    {
        harness::ModuleTest::SetUp();
        bind(1);
    }

    std::string control(int32_t bits)
    {
        clear();
        const int32_t result = api.set_control(bits);
        return std::to_string(result) + ": " + trace();
    }
};

const std::string zoom_in = frame(1, 0x24, 1, 0), zoom_out = frame(1, 0x24, 0, 0);
const std::string focus_near = frame(1, 0x25, 0, 0), focus_far = frame(1, 0x25, 1, 0);
const std::string iris_open = frame(1, 0x23, 3, 0), iris_close = frame(1, 0x23, 2, 0);

struct ControlCase {
    int32_t bits;
    std::string expected;
};

TEST_F(Lens, EachPairSendsItsWinningBitInPairOrder)
{
    // Bits 0x10, 0x40 and 0x200 win over their partners 0x20, 0x80 and 0x100. So 0x3F0, with all
    // six set, sends the same three frames as 0x250, and 0x81F keeps only 0x10.
    const ControlCase cases[] = {
        {0x10, "1: 01 00 24 01 00 24"},
        {0x20, "1: " + zoom_out},
        {0x30, "1: " + zoom_in},
        {0x40, "1: " + focus_near},
        {0x80, "1: " + focus_far},
        {0xC0, "1: " + focus_near},
        {0x200, "1: " + iris_open},
        {0x100, "1: " + iris_close},
        {0x300, "1: " + iris_open},
        {0x250, "1: " + zoom_in + " " + focus_near + " " + iris_open},
        {0x1A0, "1: " + zoom_out + " " + focus_far + " " + iris_close},
        {0x3F0, "1: " + zoom_in + " " + focus_near + " " + iris_open},
        {0x120, "1: " + zoom_out + " " + iris_close},
        {0x81F, "1: " + zoom_in},
        {-1, "1: " + zoom_in + " " + focus_near + " " + iris_open},
    };
    for (const ControlCase &c : cases)
        EXPECT_EQ(control(c.bits), c.expected) << std::hex << "0x" << c.bits;
}

TEST_F(Lens, NoControlBitSendsNothing)
{
    // These values are nonzero but have no bit inside 0x3F0, so they must not be taken for the
    // stop.
    for (int32_t bits : {0x1, 0xF, 0x400, 0x800, 0xC0F, INT32_MIN})
        EXPECT_EQ(control(bits), "0: ") << std::hex << "0x" << bits;
}

TEST_F(Lens, ZeroRunsTheStopSequence)
{
    EXPECT_EQ(control(0), "1: " + kStopSequence);
    ASSERT_EQ(api.menu(1), 0);
    EXPECT_EQ(control(0), "1: " + kStopSequence) << "the menu does not change the stop";
    EXPECT_EQ(control(0x10), "1: " + zoom_in) << "nor the lens frames";
}

TEST_F(Lens, UnboundRefusesEvenTheStop)
{
    reload();
    for (int32_t bits : {0, 0x10, 0x250})
        EXPECT_EQ(control(bits), "-1: ");
    // A descriptor is not enough: a negative address still counts as unbound.
    ASSERT_EQ(api.set_address(harness::kLine, -7), 0);
    EXPECT_EQ(control(0), "-1: ");
}

TEST_F(Lens, FailedFrameIsReportedAndTheRestStillSent)
{
    clear();
    harness::fail_write(2, EIO); // pair 1, second byte
    // The result stays 1 although the zoom frame broke off; only stderr tells of the failure.
    EXPECT_EQ(api.set_control(0x250), 1);
    EXPECT_EQ(trace(), "01 00! " + focus_near + " " + iris_open);
    EXPECT_EQ(stderr_text(), "write: " + std::string(strerror(EIO)) + "\n");
}

} // namespace
