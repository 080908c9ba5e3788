// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
// The line's own time, as a camera that takes bytes no faster than the line
// carries them sees it: a timed move behind frames still going out moves the
// camera for its time on the wire, not for what is left of it after them.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tool_test_support.h"

namespace {

using namespace tooltest;

class CameraAtLineRate : public LinkedCamera {
protected:
    void SetUp() override { camera_ = start_camera({"--line-rate"}); }
    std::unique_ptr<Child> camera_;
};

// When the frame with this command code, the first after index from, was
// heard in full; its index.
std::pair<double, size_t> heard_at(const std::vector<nlohmann::json> &log, const std::string &command, size_t from)
{
    for (size_t i = from; i < log.size(); ++i)
        if (log[i].dump().find("\"command\":\"" + command + "\"") != std::string::npos)
            return {log[i].at("t_ms").get<double>(), i};
    return {-1, log.size()};
}

TEST_F(CameraAtLineRate, ATimedMoveBehindQueuedFramesIsItsTimeOnTheWire)
{
    // Five stops are 150 bytes, 156 ms at 9600 baud, all written at once.
    const Result r = run(tool({"send", "--port", port(), "--address", "1", "stop", "stop", "stop", "stop", "stop",
                               "move", "left", "--for", "100ms"}));
    ASSERT_EQ(r.status, 0) << r.err;
    pause_ms(300);
    const Result camera = camera_->stop(SIGINT);
    ASSERT_EQ(camera.status, 0) << camera.err;
    const std::vector<nlohmann::json> log = read_camera_log(this->log());
    const auto [drive, at] = heard_at(log, "CMD_DRIVE", 0);
    const auto halt = heard_at(log, "CMD_HALT_1", at).first;
    ASSERT_GE(drive, 0) << camera.out;
    ASSERT_GE(halt, 0) << camera.out;
    EXPECT_EQ(at, 25u) << "the drive came after the five stops\n" << camera.out;
    // From the drive's last byte to the halt's: the hold, both frames heard
    // at the line's rate. Emulated, and under load, the tool writes slower
    // than the line carries and the camera reads late: the hold is still
    // far from the few ms left of it behind the stops.
#ifdef TAVO_TESTS_EMULATED
    constexpr double kEarliest = 50.0;
#else
    constexpr double kEarliest = 95.0;
#endif
    EXPECT_GT(halt - drive, kEarliest) << camera.out;
    EXPECT_LT(halt - drive, 160.0) << camera.out;
}

} // namespace
