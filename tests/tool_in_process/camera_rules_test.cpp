// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
// The virtual camera's rules, one by one: what halts pan and tilt, a burst
// taken at the line's rate (no slower), the camera thread waking the host
// that waits for its frames, a partial frame at the end of the input
// reported as skipped, and the carried terminal description's directory
// taken away.
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "ptz/camera/camera_thread.h"
#include "ptz/camera/virtual_camera.h"
#include "ptz/terminal/terminfo_fallback.h"
#include "support/frame_decoder.h"
#include "tool_test_support.h"

namespace {

using namespace tooltest;
using tavo::make_frame;

// The demo's camera reads a pipe on its thread; the host waits for frames.
class CameraOnAPipe : public ::testing::Test {
protected:
    void put(const std::vector<uint8_t> &bytes)
    {
        ASSERT_EQ(write(line_.write_end(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    Pipe line_;
};

// What stops an axis or a scan: pan driven right and tilt up, both at
// speed code 2, after preset 4 was stored where they started and scan 2 run.
TEST(CameraRules, EachHaltAndARecallStopWhatTheyStop)
{
    struct Case {
        const char *what;
        tavo::FrameBytes frame;
        int pan, tilt; // motion after it
        bool scanning;
    };
    const Case cases[] = {
        {"halt pan", make_frame(1, 0x13, 0, 0), 0, 1, false},
        {"halt tilt", make_frame(1, 0x14, 0, 0), 1, 0, false},
        {"recall preset 4", make_frame(1, 0x11, 0, 4), 0, 0, false},
        {"run scan 3 (the scan takes the head over)", make_frame(1, 0x11, 1, 3), 0, 0, true},
        {"store preset 5", make_frame(1, 0x1D, 0, 5), 1, 1, true},
        {"zoom stop", make_frame(1, 0x24, 4, 0), 1, 1, true},
        {"prepare recall (1)", make_frame(1, 0x0B, 10, 0), 1, 1, true},
    };
    for (const Case &c : cases) {
        tavo::CameraModel camera;
        camera.apply({make_frame(1, 0x1D, 0, 4)}, 0);
        camera.apply({make_frame(1, 0x11, 1, 2)}, 0);
        camera.apply({make_frame(1, 0x18, 3, 2)}, 0);
        camera.apply({make_frame(1, 0x18, 1, 2)}, 0);
        camera.apply({c.frame}, 1000);
        EXPECT_EQ(camera.pan.motion, c.pan) << c.what;
        EXPECT_EQ(camera.tilt.motion, c.tilt) << c.what;
        EXPECT_EQ(camera.scan >= 0, c.scanning) << c.what;
        if (c.what == std::string("recall preset 4")) {
            EXPECT_NEAR(camera.pan.degrees, 0.0, 1e-6) << "back where it was stored";
            camera.advance(2000);
            EXPECT_NEAR(camera.pan.degrees, 0.0, 1e-6) << "and still there";
        }
    }
}

// --line-rate: bytes queued at once are taken a character time apart, on
// the line's own clock: a wake-up a little late for one byte does not make
// the next one later. At 9600 baud a character is 1.0417 ms.
TEST(CameraRules, ABurstIsTakenAtTheLineRateNoSlower)
{
    constexpr double kCharacter = 10.0 / 9600 * 1000;
    struct Case {
        const char *what;
        double late_ms; // how late each byte is taken after it is due
        double first_ms;
    };
    const Case cases[] = {
        {"taken as soon as due", 0.0, 500.0},
        {"each wake-up 0.1 ms late", 0.1, 500.0},
        {"each wake-up 0.9 ms late", 0.9, 500.0},
        {"from the first moment", 0.05, 0.2},
    };
    for (const Case &c : cases) {
        tavo::LinePace pace(kCharacter);
        double now = c.first_ms;
        EXPECT_EQ(pace.wait_ms(now), 0.0) << c.what << ": the first byte is taken at once";
        pace.took(now);
        const double first = now;
        constexpr int kBurst = 120;
        for (int i = 1; i < kBurst; ++i) {
            const double wait = pace.wait_ms(now);
            EXPECT_GT(wait, 0.0) << c.what << ", byte " << i << ": no faster than the line";
            now += wait + c.late_ms;
            EXPECT_EQ(pace.wait_ms(now), 0.0) << c.what << ", byte " << i;
            pace.took(now);
        }
        // The last byte comes when the line would have carried it, late only
        // by its own wake-up.
        EXPECT_NEAR(now - first, (kBurst - 1) * kCharacter + c.late_ms, 1e-6) << c.what;
    }
    // After a quiet spell the clock starts again with the next byte.
    tavo::LinePace pace(kCharacter);
    pace.took(100);
    EXPECT_NEAR(pace.wait_ms(100), kCharacter, 1e-9);
    pace.took(900);
    EXPECT_NEAR(pace.wait_ms(900), kCharacter, 1e-9);
}

TEST_F(CameraOnAPipe, TheCameraThreadWakesTheHostAsTheFramesArrive)
{
    tavo::CameraThread camera(line_.read_end(), tavo::CameraOptions{});
    put(line_bytes({make_frame(1, 0x18, 2, 3), make_frame(1, 0x13, 0, 0)}));
    // Long enough never to run out on a slow machine: only a thread that
    // does not wake its waiter lets it.
    EXPECT_EQ(camera.wait_for_frames(2, std::chrono::seconds(5)), 2u);
    EXPECT_EQ(camera.waits().met, 1u);
    EXPECT_EQ(camera.waits().ran_out, 0u) << "the thread heard the frames and did not wake the host";
    // Frames that never come: the wait runs out, and is counted so.
    EXPECT_EQ(camera.wait_for_frames(3, std::chrono::milliseconds(20)), 2u);
    EXPECT_EQ(camera.waits().ran_out, 1u);
    EXPECT_EQ(camera.waits().met, 1u);
}

TEST_F(CameraOnAPipe, APartialFrameAtTheEndOfTheInputIsSkipped)
{
    tavo::CameraThread camera(line_.read_end(), tavo::CameraOptions{});
    put(line_bytes({make_frame(1, 0x24, 1, 0)}));
    put({0x01, 0x00, 0x18});
    line_.close_write_end();
    ASSERT_TRUE(camera.wait_for_line_end(std::chrono::seconds(5)));
    EXPECT_EQ(camera.frame_count(), 1u);
    const std::string out = camera.take_output();
    EXPECT_NE(out.find("01 00 24 01 00 24  CMD_LENS_1        zoom in\n"), std::string::npos) << out;
    EXPECT_NE(out.find("01 00 18  skipped 3 bytes\n"), std::string::npos) << out;
}

TEST(CarriedTerminfo, ItsDirectoryIsTakenAwayAndTerminfoPutBack)
{
    const tavo::TerminfoEntry *vt100 = tavo::find_terminfo_fallback("vt100");
    ASSERT_NE(vt100, nullptr);
    const char *found = std::getenv("TERMINFO");
    const std::optional<std::string> kept = found != nullptr ? std::optional<std::string>(found) : std::nullopt;
    for (const char *before : {static_cast<const char *>(nullptr), "/usr/share/terminfo"}) {
        if (before != nullptr)
            setenv("TERMINFO", before, 1);
        else
            unsetenv("TERMINFO");
        std::string dir;
        {
            tavo::TerminfoFallback carried(*vt100);
            dir = carried.directory();
            ASSERT_FALSE(dir.empty());
            const char *pointed = std::getenv("TERMINFO");
            EXPECT_EQ(pointed != nullptr ? std::string(pointed) : "", dir);
            struct stat st{};
            EXPECT_EQ(stat((dir + "/v/vt100").c_str(), &st), 0) << dir;
            EXPECT_EQ(static_cast<size_t>(st.st_size), vt100->size);
        }
        EXPECT_FALSE(exists(dir)) << dir << " was left behind";
        const char *after = std::getenv("TERMINFO");
        EXPECT_EQ(after != nullptr ? std::string(after) : "(unset)", before != nullptr ? before : "(unset)");
    }
    if (kept)
        setenv("TERMINFO", kept->c_str(), 1);
    else
        unsetenv("TERMINFO");
}

} // namespace
