// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
// Frames on the line: byte order, check byte, one byte per write, failing
// writes, and the pause between frames.
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include "harness/module_fixture.h"
#include "support/frame_decoder.h"

namespace {

using harness::frame;
using harness::kLine;

// Checks the bytes, pauses and error reports that requests produce, first against the recorder and
// then, in RealLine, over a real pipe and pseudo-terminal. In a trace "!" marks a failed write,
// "=0" a write that returned zero and "~" a pause. Both bind() and clear() start a new trace and
// restart the write count that fail_write() refers to, so faults are set after them. Captured
// stderr is not emptied by either and grows through a case.
class LineOutput : public harness::ModuleTest {};

TEST_F(LineOutput, FramesCarryAddressZeroCommandDataAndCheckByte)
{
    bind(1);
    api.set_move(TAVO_PAN_LEFT);
    // The check byte is the XOR of the five bytes before it: 01 ^ 00 ^ 18 ^ 02 ^ 03 = 18. The
    // second data byte is speed code 3, which applies until set_speed() is called.
    EXPECT_EQ(trace(), "01 00 18 02 03 18");

    clear();
    api.menu(0);
    EXPECT_EQ(trace(), "01 00 28 05 11 3D");

    clear();
    api.set_move(TAVO_MOVE_SCAN);
    EXPECT_EQ(trace(), "01 00 11 01 FF EE");

    clear();
    api.preset_move(1);
    // 01 ^ 00 ^ 0B ^ 0A ^ 00 = 00. The frame is searched for because preset_move() sends others
    // around it.
    EXPECT_NE(trace().find("01 00 0B 0A 00 00"), std::string::npos) << "a check byte of zero is valid: " << trace();

    bind(128);
    api.set_move(0);
    // Six bytes of two digits and five spaces make 17 characters, the first frame of the stop
    // sequence.
    EXPECT_EQ(trace().substr(0, 17), "80 00 13 00 00 93");
}

TEST_F(LineOutput, EachByteIsItsOwnWriteToTheBoundLine)
{
    // A descriptor other than kLine shows that writes follow the binding.
    bind(3, 77);
    api.autoscan(2);
    ASSERT_EQ(harness::write_calls(), 6u);
    for (const harness::LineEvent &e : harness::events()) {
        EXPECT_EQ(e.fd, 77);
        EXPECT_EQ(e.length, 1u);
    }
    EXPECT_EQ(trace(), frame(3, 0x11, 1, 2));
}

TEST_F(LineOutput, DataBytesAreTheLowEightBits)
{
    bind(1);
    // preset_input() answers -1 even when its frame went out, so only the trace tells what
    // happened: 256 leaves as 00, 0x1FF as FF and -2 as FE.
    EXPECT_EQ(api.preset_input(256), -1);
    EXPECT_EQ(api.preset_input(0x1FF), -1);
    EXPECT_EQ(api.preset_input(-2), -1);
    EXPECT_EQ(trace(), frame(1, 0x1D, 0, 0) + " " + frame(1, 0x1D, 0, 0xFF) + " " + frame(1, 0x1D, 0, 0xFE));
}

TEST_F(LineOutput, NoLineMeansNothingWrittenAndNoFailure)
{
    // At load the descriptor is -1; descriptor 0 counts as no line too.
    EXPECT_EQ(api.autoscan(3), 0);
    bind(1, 0);
    EXPECT_EQ(api.autoscan(3), 0);
    EXPECT_EQ(harness::write_calls(), 0u);
    EXPECT_EQ(stderr_text(), "");
}

TEST_F(LineOutput, FailingWriteEndsTheFrameAndIsReportedOnce)
{
    bind(1);
    // The fault hits one write call only, the third counted from bind().
    harness::fail_write(3, EIO);
    EXPECT_EQ(api.autoscan(4), -1);
    EXPECT_EQ(trace(), "01 00 11!") << "two bytes written, the third failed, none after";
    EXPECT_EQ(stderr_text(), "write: " + std::string(strerror(EIO)) + "\n");
}

struct OnceFault {
    int error;
    int fail_at; // write call, from 1
    std::string expected;
};

// Only EINTR is retried. A full non-blocking line (EAGAIN) fails the frame at
// that byte even though the next write would have gone through.
TEST_F(LineOutput, FailuresOtherThanInterruptsAreNotRetried)
{
    // The last byte in each expected trace is the one whose write failed. With fail_at 6 that is
    // the check byte, so the whole frame shows and yet the request fails.
    const OnceFault cases[] = {
        {EAGAIN, 1, "01!"},
        {EAGAIN, 3, "01 00 11!"},
        {EAGAIN, 6, "01 00 11 01 04 15!"},
        {EPIPE, 2, "01 00!"},
        {ENOSPC, 5, "01 00 11 01 04!"},
    };
    for (const OnceFault &c : cases) {
        bind(1);
        // Reports of earlier rows are still in stderr, so each row compares against what was there
        // before it.
        const std::string before = stderr_text();
        harness::fail_write(c.fail_at, c.error);
        EXPECT_EQ(api.autoscan(4), -1) << strerror(c.error) << " at write " << c.fail_at;
        EXPECT_EQ(trace(), c.expected) << strerror(c.error) << ": the frame ends at that byte";
        EXPECT_EQ(harness::write_calls(), static_cast<size_t>(c.fail_at)) << strerror(c.error) << ": no retry";
        EXPECT_EQ(stderr_text(), before + "write: " + strerror(c.error) + "\n");

        clear();
        EXPECT_EQ(api.autoscan(4), 0) << "the fault was once";
        EXPECT_EQ(trace(), "01 00 11 01 04 15");
    }
    // The loop has strerror() on both sides of its comparison; this pins the actual wording once.
    EXPECT_NE(stderr_text().find("write: Resource temporarily unavailable\n"), std::string::npos);
}

TEST_F(LineOutput, CallersThatIgnoreAFailureGoOnWithTheNextFrame)
{
    bind(1);
    harness::fail_write(1, EBADF);
    EXPECT_EQ(api.set_move(TAVO_PAN_LEFT | TAVO_TILT_DOWN), 1);
    // The pan frame breaks off at its first byte, but the pause and the tilt frame still follow
    // and the result stays 1.
    EXPECT_EQ(trace(), "01! ~ " + frame(1, 0x18, 0, 3));
    EXPECT_EQ(stderr_text(), "write: " + std::string(strerror(EBADF)) + "\n");
}

TEST_F(LineOutput, WriteReturningZeroCountsAsDone)
{
    bind(1);
    harness::write_returns_zero(2);
    EXPECT_EQ(api.autoscan(0), 0);
    // Zero is neither an error nor a reason to retry: the second byte is passed over and the frame
    // goes on to its check byte.
    EXPECT_EQ(trace(), "01 00=0 11 01 00 11");
    EXPECT_EQ(stderr_text(), "");
}

TEST_F(LineOutput, InterruptedWriteIsRetriedForTheSameByte)
{
    bind(1);
    harness::fail_write(4, EINTR);
    harness::fail_write(5, EINTR);
    EXPECT_EQ(api.autoscan(6), 0);
    // Calls 4 and 5 both try the fourth byte, 01, and call 6 gets it through, so six bytes take
    // eight writes.
    EXPECT_EQ(trace(), "01 00 11 01! 01! 01 06 17") << "the frame leaves whole";
    EXPECT_EQ(stderr_text(), "") << "a retried signal is not reported";
}

TEST_F(LineOutput, PausesOnlyBetweenFramesOfOneRequest)
{
    bind(1);
    api.set_move(TAVO_PAN_RIGHT | TAVO_TILT_UP);
    EXPECT_EQ(trace(), frame(1, 0x18, 3, 3) + " ~ " + frame(1, 0x18, 1, 3));
    for (const harness::LineEvent &e : harness::events())
        if (e.kind == harness::LineEvent::Sleep) {
            EXPECT_TRUE(e.remainder_given);
        }
}

struct DelayCase {
    int32_t usec;
    const char *request;
};

TEST_F(LineOutput, DelayRequestArithmetic)
{
    // Microseconds are split into seconds and nanoseconds: 1500000 gives 1 s and 500000 * 1000 ns,
    // which keeps the nanoseconds below one second. A delay of 100 is what the trace shows as a
    // bare "~", the same mark as between frames. Zero still makes a sleep call, a negative value
    // makes none.
    const DelayCase cases[] = {
        {1500000, "~1s500000000ns"}, {0, "~0s0ns"},          {100, "~"},
        {999999, "~0s999999000ns"},  {1000000, "~1s0ns"},    {INT32_MAX, "~2147s483647000ns"},
        {-1, ""},                    {INT32_MIN, ""},
    };
    for (const DelayCase &c : cases) {
        clear();
        api.delay_usec(c.usec);
        EXPECT_EQ(trace(), c.request) << c.usec;
    }
}

TEST_F(LineOutput, FailingSleepIsReportedAndTheCallerGoesOn)
{
    bind(1);
    harness::fail_sleep(2, EINTR);
    EXPECT_EQ(api.set_move(0), 1);
    // Five frames of six bytes make 30 writes, with four pauses between them. A resumed pause
    // would show as a fifth sleep call.
    EXPECT_EQ(harness::write_calls(), 30u);
    EXPECT_EQ(harness::sleep_calls(), 4u) << "the cut-short pause is not resumed";
    EXPECT_EQ(stderr_text(), "nanosleep: " + std::string(strerror(EINTR)) + "\n");
}

// The module writing to a real descriptor, read back from the far end.
class RealLine : public harness::ModuleTest {
protected:
    // Reads until want bytes have come or the read fails or meets the end. On a line whose far end
    // stays open, want must not exceed what was sent, or the read blocks.
    std::string read_back(int fd, size_t want)
    {
        std::string got;
        char buf[64];
        while (got.size() < want) {
            const ssize_t n = read(fd, buf, sizeof buf);
            if (n <= 0)
                break;
            got.append(buf, static_cast<size_t>(n));
        }
        return got;
    }
};

TEST_F(RealLine, StopSequenceThroughAPipe)
{
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    bind(1, ends[1]);
    harness::set_passthrough(true);
    EXPECT_EQ(api.set_move(TAVO_MOVE_STOP), 1);
    // With the write end closed, the reader meets the end of the pipe after 30 bytes. Otherwise
    // asking for 64 would block for good.
    close(ends[1]);
    const std::string got = read_back(ends[0], 64);
    EXPECT_EQ(tavo::hex_bytes(reinterpret_cast<const uint8_t *>(got.data()), got.size()),
              harness::without_pauses(harness::kStopSequence));
    close(ends[0]);
}

TEST_F(RealLine, DiagonalThroughAPseudoTerminal)
{
    int camera = -1, port = -1;
    ASSERT_EQ(openpty(&camera, &port, nullptr, nullptr, nullptr), 0);
    termios raw{};
    ASSERT_EQ(tcgetattr(port, &raw), 0);
    // Raw mode turns off output processing, which could otherwise change frame bytes, such as a
    // newline byte into CR LF.
    cfmakeraw(&raw);
    ASSERT_EQ(tcsetattr(port, TCSANOW, &raw), 0);

    bind(2, port);
    harness::set_passthrough(true);
    ASSERT_EQ(api.set_speed(60), 0);
    EXPECT_EQ(api.set_move(TAVO_PAN_RIGHT | TAVO_TILT_DOWN), 1);
    // The length is given because the frames contain zero bytes, at which a plain C string would
    // end.
    const std::string expected("\x02\x00\x18\x03\x04\x1D"
                               "\x02\x00\x18\x00\x04\x1E",
                               12);
    EXPECT_EQ(read_back(camera, 12), expected);
    close(port);
    close(camera);
}

} // namespace
