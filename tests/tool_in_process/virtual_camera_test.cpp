// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
// The virtual camera in process: frames for other addresses counted and not
// obeyed, its log's keys and wall-clock times, a preset recall, and noise on
// the line that it resynchronises after.
#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <iomanip>
#include <regex>
#include <sstream>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ptz/camera/camera_thread.h"
#include "ptz/camera/virtual_camera.h"
#include "support/frame_decoder.h"
#include "tool_test_support.h"

namespace {

using namespace tooltest;
using tavo::make_frame;
using tavo::hex_bytes;

TEST(VirtualCamera, FramesForOtherAddressesAreCountedNotObeyed)
{
    std::ostringstream out, log;
    tavo::CameraSession camera(-1, tavo::CameraOptions{}, out, &log);
    const auto mine = tavo::make_frame(1, 0x18, 3, 4);
    const auto theirs = tavo::make_frame(2, 0x18, 2, 7);
    camera.consume(theirs.data(), theirs.size());
    camera.consume(mine.data(), mine.size());
    EXPECT_EQ(camera.counts().frames, 1u);
    EXPECT_EQ(camera.counts().other_address, 1u);
    EXPECT_EQ(camera.model().pan.motion, 1);
    EXPECT_EQ(camera.model().pan.speed_code, 4);
    EXPECT_NE(out.str().find("for address 2, ignored"), std::string::npos) << out.str();
    EXPECT_NE(log.str().find("\"address\":2"), std::string::npos) << "logged all the same";
}

TEST(VirtualCamera, LogLinesHaveExactlyTheirKeys)
{
    std::ostringstream out, log;
    tavo::CameraSession camera(-1, tavo::CameraOptions{}, out, &log);
    const uint8_t bytes[] = {0xAA, 0x01, 0x00, 0x28, 0x05, 0x11, 0x3D};
    camera.consume(bytes, sizeof bytes);
    std::istringstream lines(log.str());
    std::string skipped, frame;
    std::getline(lines, skipped);
    std::getline(lines, frame);
    EXPECT_NE(out.str().find(" AA  skipped 1 byte\n"), std::string::npos) << out.str();
    // t_ms and the wall-clock time vary; everything after them is fixed.
    EXPECT_EQ(skipped.substr(skipped.find(",\"bytes\"")), ",\"bytes\":\"AA\",\"valid\":false,\"skipped\":1}");
    EXPECT_EQ(frame.substr(frame.find(",\"bytes\"")),
              ",\"bytes\":\"01 00 28 05 11 3D\",\"valid\":true,\"address\":1,\"command\":\"CMD_MENU\",\"data1\":5,"
              "\"data2\":17}");
    // t_ms first, then the time in UTC to the millisecond.
    const std::regex head(R"(^\{"t_ms":[0-9.]+,"time":"20[0-9]{2}-[01][0-9]-[0-3][0-9]T[0-2][0-9]:[0-5][0-9]:[0-6][0-9]\.[0-9]{3}Z","bytes")");
    EXPECT_TRUE(std::regex_search(skipped, head)) << skipped;
    EXPECT_TRUE(std::regex_search(frame, head)) << frame;
}

TEST(VirtualCamera, PresetRecallReturnsTheStoredPosition)
{
    tavo::CameraModel camera;
    camera.apply({tavo::make_frame(1, 0x18, 3, 2)}, 0);     // pan right, code 2: 20 deg/s
    camera.apply({tavo::make_frame(1, 0x1D, 0, 7)}, 1500);  // store 7 at 30 deg
    camera.apply({tavo::make_frame(1, 0x13, 0, 0)}, 2000);  // halt at 40 deg
    EXPECT_NEAR(camera.pan.degrees, 40.0, 1e-6);
    const std::string said = camera.apply({tavo::make_frame(1, 0x11, 0, 7)}, 3000);
    EXPECT_NEAR(camera.pan.degrees, 30.0, 1e-6);
    EXPECT_EQ(said, "recall preset 7: pan 30.0, tilt 0.0");
    EXPECT_EQ(camera.apply({tavo::make_frame(1, 0x11, 0, 8)}, 3000), "recall preset 8: not stored");
}

// Positions are shown to a tenth of a degree as they round: a pan just left
// of 0 is kept as 359.97 and shown as 0.0, where it rounds to, never as
// 360.0; a tilt just below 0 is 0.0, not -0.0. In the final state, the
// status line and a stored preset alike.
TEST(VirtualCamera, PositionsAreShownAsTheyRoundWithinTheirRange)
{
    struct Case {
        double pan, tilt;
        const char *pan_shown, *tilt_shown;
    };
    const Case cases[] = {
        {359.97, -0.03, "0.0", "0.0"},  {359.96, -0.04, "0.0", "0.0"},   {359.94, -0.06, "359.9", "-0.1"},
        {0.04, 0.04, "0.0", "0.0"},     {0.06, 0.06, "0.1", "0.1"},      {180.0, -90.0, "180.0", "-90.0"},
        {359.9, 90.0, "359.9", "90.0"}, {0.0, -0.0, "0.0", "0.0"},
    };
    for (const Case &c : cases) {
        tavo::CameraModel m;
        m.pan.degrees = c.pan;
        m.tilt.degrees = c.tilt;
        m.presets[1] = {c.pan, c.tilt};
        const std::string state = m.state_text(), line = m.status_line();
        EXPECT_NE(state.find(std::string("pan:    stopped, at ") + c.pan_shown + " deg\n"), std::string::npos)
            << c.pan << "\n" << state;
        EXPECT_NE(state.find(std::string("tilt:   stopped, at ") + c.tilt_shown + " deg\n"), std::string::npos)
            << c.tilt << "\n" << state;
        EXPECT_NE(state.find(std::string("1=(") + c.pan_shown + ", " + c.tilt_shown + ")"), std::string::npos)
            << state;
        EXPECT_NE(line.find(std::string("pan stopped ") + c.pan_shown + " deg; tilt stopped " + c.tilt_shown + " deg"),
                  std::string::npos)
            << line;
    }
    // Driven there: left from 0 for 3 ms at code 1 (10 degrees a second).
    tavo::CameraModel m;
    m.pan = tavo::Axis{-1, 1, 0};
    m.advance(0);
    m.advance(3);
    EXPECT_NEAR(m.pan.degrees, 359.97, 1e-9);
    EXPECT_NE(m.state_text().find("at 0.0 deg"), std::string::npos) << m.state_text();
}

// The tilt stops at its ends, straight up and straight down: driven past
// one it is there, and still; the pan goes round and round.
TEST(VirtualCamera, TheTiltStopsAtItsEndsThePanGoesRound)
{
    // From 89 degrees at code 1 (10 a second): half a degree past the end,
    // and far past it.
    for (const int way : {1, -1})
        for (const double ms : {150.0, 100000.0}) {
            tavo::CameraModel m;
            m.tilt = tavo::Axis{way, 1, 89.0 * way};
            m.pan = tavo::Axis{way, 1, 0};
            m.advance(0);
            m.advance(ms);
            EXPECT_EQ(m.tilt.degrees, 90.0 * way) << way << ", " << ms << " ms";
            EXPECT_EQ(m.tilt.motion, 0) << way << ", " << ms << " ms";
            EXPECT_EQ(m.pan.motion, way);
            EXPECT_GE(m.pan.degrees, 0.0);
            EXPECT_LT(m.pan.degrees, 360.0);
        }
}

// The demo's camera, on its own thread: a partial frame on a line that then
// goes quiet is reported while the line is quiet, not only at the end.
TEST(CameraOnItsThread, APartialFrameOnAQuietLineIsReportedWhileTheLineIsQuiet)
{
    const TerminalPair terminal;
    const int camera_side = terminal.master(), host_side = terminal.slave();
    termios raw{};
    ASSERT_EQ(tcgetattr(host_side, &raw), 0);
    cfmakeraw(&raw);
    ASSERT_EQ(tcsetattr(host_side, TCSANOW, &raw), 0);
    ASSERT_EQ(tcsetattr(camera_side, TCSANOW, &raw), 0);
    {
        tavo::CameraOptions options;
        options.addresses = {1};
        tavo::CameraThread camera(camera_side, options);
        const uint8_t partial[] = {0x01, 0x00, 0x18};
        ASSERT_EQ(write(host_side, partial, sizeof partial), 3);
        std::string said;
        for (int i = 0; i < 100 && said.find("skipped 3 bytes") == std::string::npos; ++i) {
            pause_ms(20);
            said += camera.take_output();
        }
        EXPECT_NE(said.find("01 00 18  skipped 3 bytes"), std::string::npos) << said;
    }
}

TEST(WallClock, EachFrameCarriesTheUtcTimeItArrived)
{
    std::ostringstream out, log;
    const auto before = std::chrono::system_clock::now();
    tavo::CameraSession camera(-1, tavo::CameraOptions{}, out, &log);
    const auto parse = [](const std::string &text) {
        std::tm utc{};
        std::istringstream in(text);
        in >> std::get_time(&utc, "%Y-%m-%dT%H:%M:%S");
        EXPECT_FALSE(in.fail()) << text;
        EXPECT_EQ(text.size(), 24u) << text;
        EXPECT_EQ(text.back(), 'Z') << text;
        return static_cast<double>(timegm(&utc)) * 1000.0 + std::stod(text.substr(20, 3));
    };
    const double start = parse(camera.wall_time(0));
    const double now_ms =
        std::chrono::duration<double, std::milli>(before.time_since_epoch()).count();
    EXPECT_NEAR(start, now_ms, 1000.0) << camera.wall_time(0);
    EXPECT_NEAR(parse(camera.wall_time(1234.5)) - start, 1234.5, 1.0) << "on the same clock as t_ms";
    EXPECT_NEAR(parse(camera.wall_time(86400000.0 + 61.0)) - start, 86400061.0, 1.0) << "a day on";

    const auto frame = make_frame(1, 0x13, 0, 0);
    camera.consume(frame.data(), frame.size(), 2500.0);
    const auto line = nlohmann::json::parse(log.str());
    EXPECT_EQ(line.at("t_ms"), 2500.0);
    EXPECT_EQ(line.at("time"), camera.wall_time(2500.0));
}

TEST(NoiseOnTheLine, TheNextWholeFrameDecodesAgain)
{
    std::ostringstream out;
    tavo::CameraSession camera(-1, tavo::CameraOptions{}, out, nullptr);
    tavo::LineNoise noise(1.0, 42); // every byte of this frame is hit
    const auto damaged = make_frame(1, 0x18, 2, 3);
    const std::vector<uint8_t> heard = noise.apply(damaged.data(), damaged.size());
    camera.consume(heard.data(), heard.size());
    const auto whole = make_frame(1, 0x24, 1, 0);
    camera.consume(whole.data(), whole.size());
    ASSERT_FALSE(camera.frames().empty());
    EXPECT_EQ(hex_bytes(camera.frames().back().bytes), hex_bytes(whole));
    EXPECT_EQ(camera.model().zoom, 1);
}

TEST(NoiseOnTheLine, NoFrameWithABadCheckByteIsEverValid)
{
    for (uint32_t seed = 1; seed <= 20; ++seed) {
        std::ostringstream out;
        tavo::CameraOptions o;
        o.noise_rate = 0.05;
        o.noise_seed = seed;
        tavo::CameraSession camera(-1, o, out, nullptr);
        std::vector<std::string> sent;
        for (int i = 0; i < 200; ++i) {
            const auto f = make_frame(1, 0x18, i % 4, 1 + i % 7);
            sent.push_back(hex_bytes(f));
            camera.consume(f.data(), f.size());
        }
        camera.flush();
        for (const tavo::Frame &f : camera.frames()) {
            const auto &b = f.bytes;
            EXPECT_EQ(b[0] ^ b[1] ^ b[2] ^ b[3] ^ b[4], b[5]) << "seed " << seed;
            EXPECT_EQ(b[1], 0);
        }
        const uint64_t faults = camera.noise().corrupted + camera.noise().dropped + camera.noise().inserted;
        EXPECT_GT(faults, 0u);
        // A fault costs the frame it hits and at most the one after.
        EXPECT_GE(camera.frames().size() + 2 * faults, sent.size()) << "seed " << seed;
        EXPECT_EQ(camera.decoder().bytes_framed() + camera.decoder().bytes_skipped(), camera.decoder().bytes_read());
    }
}

} // namespace
