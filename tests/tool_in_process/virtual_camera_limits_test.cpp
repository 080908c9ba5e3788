// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
// The virtual camera at its limits: the axes' end stops and wrap, the lens
// words, every kind of line noise, the speed codes the module sends for each
// host speed, when a frame or a skipped run is stamped, and the exact keys of
// each log record.
#include <fcntl.h>
#include <poll.h>
#include <sstream>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ptz/camera/virtual_camera.h"
#include "support/module_model.h"
#include "support/frame_decoder.h"
#include "support/module_loader.h"
#include "tavo_cctv.h"
#include "tool_test_support.h"

namespace {

using tavo::make_frame;

// Every frame built here is for address 1 and goes straight to CameraModel::apply, so the tests of
// the model alone involve no decoder and no session.
tavo::Frame frame(int command, int data1, int data2) { return {make_frame(1, command, data1, data2)}; }

TEST(VirtualCameraLimits, TiltStopsAtItsEndsAndPanWrapsIntoZeroTo360)
{
    // Drive frames: code 0x18, data 1 the direction (0 down, 1 up, 2 left,
    // 3 right), data 2 the speed code: 10 degrees a second per code.
    struct Case {
        const char *what;
        int data1, code;
        double seconds;
        double pan, tilt;
        const char *state; // in state_text()
    };
    // The angles follow from 10 degrees a second per code. Left at code 1 for 1.5 s is -15, which
    // wraps to 345; right at code 2 for 19 s is 380, which wraps to 20; left at code 7 for 6 s is
    // -420, which takes two added turns to reach 300. Tilt up at code 7 for 2 s would be 140 but
    // is held at 90, and the axis then reads as stopped.
    const Case cases[] = {
        {"tilt up past the top", 1, 7, 2.0, 0, 90, "tilt:   stopped, at 90.0 deg"},
        {"tilt down past the bottom", 0, 7, 2.0, 0, -90, "tilt:   stopped, at -90.0 deg"},
        {"tilt up short of the top", 1, 1, 1.0, 0, 10, "tilt:   up at speed code 1, at 10.0 deg"},
        {"pan left below 0", 2, 1, 1.5, 345, 0, "pan:    left at speed code 1, at 345.0 deg"},
        {"pan right past 360", 3, 2, 19.0, 20, 0, "pan:    right at speed code 2, at 20.0 deg"},
        {"pan left more than a turn in one step", 2, 7, 6.0, 300, 0, "at 300.0 deg"},
    };
    for (const Case &c : cases) {
        tavo::CameraModel camera;
        camera.apply(frame(0x18, c.data1, c.code), 0);
        // The whole travel is one step, in milliseconds, so the wrap and the end stops have to
        // cope with an overshoot of any size and cannot count on small increments.
        camera.advance(c.seconds * 1000);
        EXPECT_NEAR(camera.pan.degrees, c.pan, 1e-6) << c.what;
        EXPECT_NEAR(camera.tilt.degrees, c.tilt, 1e-6) << c.what;
        // The pan range is half open: 0 belongs to it and 360 does not, so one direction never has
        // two values.
        EXPECT_GE(camera.pan.degrees, 0.0) << c.what;
        EXPECT_LT(camera.pan.degrees, 360.0) << c.what;
        EXPECT_NE(camera.state_text().find(c.state), std::string::npos) << c.what << "\n" << camera.state_text();
    }
}

TEST(VirtualCameraLimits, EachLensDirectionIsNamed)
{
    struct Case {
        int command, data1;
        const char *state, *status;
    };
    // The data byte has no common sense across the lenses: 1 is in for zoom but far for focus, and
    // the iris uses 2 and 3 instead of 0 and 1.
    const Case cases[] = {
        {0x24, 1, "zoom:   in", "zoom in"},         {0x24, 0, "zoom:   out", "zoom out"},
        {0x25, 0, "focus:  near", "focus near"},    {0x25, 1, "focus:  far", "focus far"},
        {0x23, 3, "iris:   opening", "iris opening"}, {0x23, 2, "iris:   closing", "iris closing"},
    };
    for (const Case &c : cases) {
        tavo::CameraModel camera;
        camera.apply(frame(c.command, c.data1, 0), 0);
        // The newline here and the semicolon below pin the end of the word, so a longer text that
        // merely begins the same way does not pass.
        EXPECT_NE(camera.state_text().find(std::string(c.state) + "\n"), std::string::npos) << camera.state_text();
        EXPECT_NE(camera.status_line().find(std::string("lens ") + c.status + ";"), std::string::npos)
            << camera.status_line();
    }
}

// The state in full and the status line, word for word: presets in order,
// a menu key released once however many releases follow.
TEST(VirtualCameraLimits, TheStateAndTheStatusLineSayAllOfIt)
{
    tavo::CameraModel camera;
    // Preset 7 is stored before 3, yet both outputs list 3 first. All the frames are applied at
    // time 0, which is why the pan is moving but still at 0.0 and both presets hold (0.0, 0.0).
    // The second 255 must not change what the first release left.
    for (const tavo::Frame &f : {frame(0x1D, 0, 7), frame(0x1D, 0, 3), frame(0x11, 1, 4), frame(0x18, 3, 2),
                                 frame(0x24, 1, 0), frame(0x28, 4, 0), frame(0x28, 2, 0), frame(0x28, 255, 0),
                                 frame(0x28, 255, 0)})
        camera.apply(f, 0);
    EXPECT_EQ(camera.status_line(),
              "pan right (code 2) 0.0 deg; tilt stopped 0.0 deg; lens zoom in; scan 4; menu open; presets 3,7");
    EXPECT_EQ(camera.state_text(), "pan:    right at speed code 2, at 0.0 deg\n"
                                   "tilt:   stopped, at 0.0 deg\n"
                                   "zoom:   in\n"
                                   "focus:  stopped\n"
                                   "iris:   stopped\n"
                                   "scan:   4\n"
                                   "presets: 3=(0.0, 0.0) 7=(0.0, 0.0)\n"
                                   "menu:   open, last key up (released)\n");
}

TEST(VirtualCameraLimits, EveryKindOfNoiseOccursAndEachByteIsAccountedFor)
{
    std::vector<uint8_t> clean(4000);
    for (size_t i = 0; i < clean.size(); ++i)
        clean[i] = static_cast<uint8_t>(i);
    // At a rate of 0.3 some 1200 of the 4000 bytes should be hit, so a floor of 100 for each kind
    // leaves wide room. The fixed seed makes the run repeatable.
    tavo::LineNoise noise(0.3, 7);
    const std::vector<uint8_t> heard = noise.apply(clean.data(), clean.size());
    EXPECT_GT(noise.corrupted, 100u);
    EXPECT_GT(noise.dropped, 100u);
    EXPECT_GT(noise.inserted, 100u);
    // A corrupted byte is changed in place and leaves the length alone; only drops and insertions
    // move it.
    EXPECT_EQ(heard.size(), clean.size() - noise.dropped + noise.inserted);

    // With the same seed but a rate of 0 the bytes must come through unchanged, so the rate alone
    // decides whether there is noise.
    tavo::LineNoise none(0.0, 7);
    EXPECT_EQ(none.apply(clean.data(), clean.size()), clean);
    EXPECT_EQ(none.corrupted + none.dropped + none.inserted, 0u);
}

// What the module writes for one call, read back from a pipe.
std::vector<tavo::Frame> frames_written(int fd)
{
    std::vector<uint8_t> bytes;
    uint8_t buf[256];
    // The loop relies on a non-blocking read end: once the pipe is empty, read returns -1 and the
    // loop ends. A blocking one would hang here, as the write end is still open in this process.
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;)
        bytes.insert(bytes.end(), buf, buf + n);
    tavo::FrameDecoder decoder;
    std::vector<tavo::Frame> frames;
    for (const tavo::Decoded &d : decoder.feed(bytes.data(), bytes.size()))
        if (d.kind == tavo::Decoded::FrameItem)
            frames.push_back(d.frame);
    // A frame written only in part would stay in the decoder, so this fails if the module left one
    // unfinished.
    EXPECT_EQ(decoder.pending(), 0u);
    return frames;
}

TEST(VirtualCameraLimits, TheSpeedBandsAgreeWithTheModuleForEveryHostSpeed)
{
    const auto module = tavo::LoadedModule::open(TAVO_MODULE_PATH);
    ASSERT_TRUE(module) << module.refusal().text;
    const tavo::ModuleApi &api = (*module)->api();
    const tooltest::Pipe line(O_NONBLOCK | O_CLOEXEC);
    // The module writes to the pipe in place of a serial line, which lets the test read back
    // exactly what it sends.
    ASSERT_EQ(api.set_address(line.write_end(), 1), 0);
    // Each of the 101 host speeds is tried, so a band edge that is off by one in either table
    // shows up at its own speed.
    for (int speed = 0; speed <= 100; ++speed) {
        ASSERT_EQ(api.set_speed(speed), 0) << speed;
        api.set_move(TAVO_PAN_LEFT);
        const auto sent = frames_written(line.read_end());
        ASSERT_FALSE(sent.empty()) << "speed " << speed;
        // Other frames may come before it; the last one written is taken as the drive.
        const tavo::Frame &drive = sent.back();
        ASSERT_EQ(drive.command(), 0x18) << "speed " << speed << ": " << tavo::describe(drive);
        EXPECT_EQ(drive.data2(), tavo::speed_band(speed).code) << "speed " << speed;
        // The camera drives at that code.
        tavo::CameraModel camera;
        camera.apply(drive, 0);
        EXPECT_EQ(camera.pan.speed_code, tavo::speed_band(speed).code) << "speed " << speed;
        EXPECT_EQ(camera.pan.motion, -1);
        api.set_move(0);
        // The stop's frames are read and thrown away, so the next speed starts with an empty pipe.
        frames_written(line.read_end());
    }
}

std::vector<nlohmann::ordered_json> records(const std::string &log)
{
    // The ordered type keeps keys as they stand in the log; plain nlohmann::json would sort them,
    // and the comparison of key lists would no longer check their order.
    return tooltest::json_lines<nlohmann::ordered_json>(log);
}

TEST(VirtualCameraLimits, AFrameIsStampedWhenItsLastByteArrivedSkippedBytesWhenTheirFirstDid)
{
    std::ostringstream out, log;
    // No descriptor is read: the bytes and their arrival times are passed to consume by hand,
    // which makes the stamps exact.
    tavo::CameraSession camera(-1, tavo::CameraOptions{}, out, &log);
    const auto f = make_frame(1, 0x18, 2, 3);
    // The frame comes in two pieces, 2 bytes at 1000.0 and 4 at 1250.5, and must carry the later
    // time.
    camera.consume(f.data(), 2, 1000.0);
    camera.consume(f.data() + 2, 4, 1250.5);
    const uint8_t junk[] = {0xAA, 0x55};
    // The two junk bytes arrive 300 ms apart but form one run, logged once with the time of the
    // first, 2000.0. The whole frame at 2400.0 ends the run, which makes three records in all.
    camera.consume(junk, 1, 2000.0);
    camera.consume(junk + 1, 1, 2300.0);
    camera.consume(f.data(), f.size(), 2400.0);
    const auto logged = records(log.str());
    ASSERT_EQ(logged.size(), 3u) << log.str();
    EXPECT_EQ(logged[0].at("t_ms"), 1250.5);
    EXPECT_EQ(logged[1].at("skipped"), 2);
    EXPECT_EQ(logged[1].at("t_ms"), 2000.0);
    EXPECT_EQ(logged[2].at("t_ms"), 2400.0);
    EXPECT_NE(out.str().find("  1250.500 ms  "), std::string::npos) << out.str();
}

TEST(VirtualCameraLimits, EachLogRecordHasExactlyItsKeys)
{
    const std::vector<std::string> frame_keys = {"t_ms", "time", "bytes", "valid", "address", "command", "data1", "data2"};
    struct Case {
        const char *what;
        std::vector<uint8_t> bytes;
        std::vector<std::string> extra; // after frame_keys
        const char *command;
        const char *text; // on the frame's output line
    };
    const auto bytes = [](const tavo::FrameBytes &b) { return std::vector<uint8_t>(b.begin(), b.end()); };
    // Speed code 9 is out of range, yet the frame is still a valid CMD_DRIVE and only gains a
    // note. In the last case the check byte is the exclusive or of the first five: 01 ^ 00 ^ AB ^
    // 00 ^ 00 = AA.
    const Case cases[] = {
        {"a known frame", bytes(make_frame(1, 0x18, 2, 3)), {}, "CMD_DRIVE", "drive pan left, speed code 3"},
        {"a known frame with data outside the protocol", bytes(make_frame(1, 0x18, 2, 9)), {"note"}, "CMD_DRIVE",
         "[data 2 = 9 is outside 1..7]"},
        {"a code the protocol does not have, hex letters", bytes(make_frame(1, 0xAB, 0, 0)), {"known"}, "code 0xAB",
         "01 00 AB 00 00 AA  code 0xAB         unknown command [command code 171 is not in the protocol]"},
    };
    for (const Case &c : cases) {
        std::ostringstream out, log;
        tavo::CameraSession camera(-1, tavo::CameraOptions{}, out, &log);
        camera.consume(c.bytes.data(), c.bytes.size(), 5.0);
        const auto logged = records(log.str());
        ASSERT_EQ(logged.size(), 1u) << c.what;
        std::vector<std::string> want = frame_keys;
        want.insert(want.end(), c.extra.begin(), c.extra.end());
        EXPECT_EQ(tooltest::keys_of(logged[0]), want) << c.what << ": " << logged[0].dump();
        EXPECT_EQ(logged[0].at("command"), c.command) << c.what;
        // The key is written only for a command code outside the protocol, so where it appears it
        // is false.
        if (logged[0].contains("known")) {
            EXPECT_EQ(logged[0].at("known"), false);
        }
        EXPECT_NE(out.str().find(c.text), std::string::npos) << c.what << "\n" << out.str();
    }
    std::ostringstream out, log;
    tavo::CameraSession camera(-1, tavo::CameraOptions{}, out, &log);
    const uint8_t junk[] = {0xAA};
    camera.consume(junk, 1, 5.0);
    // No frame follows to end the run of skipped bytes, so flush has to end it before the record
    // is looked for.
    camera.flush();
    const auto logged = records(log.str());
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(tooltest::keys_of(logged[0]), (std::vector<std::string>{"t_ms", "time", "bytes", "valid", "skipped"}));
}

} // namespace
