// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
// The line's own time, as a camera that takes bytes no faster than the line
// carries them sees it: a timed move behind frames still going out moves the
// camera for its time on the wire, not for what is left of it after them.
#include <algorithm>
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
    // A camera slowed by a loaded machine reads the queue late and stamps
    // the drive late; it has caught up again by the halt, written after a
    // quiet line. Its lag is how much later than the 25 frames before it on
    // the wire the drive was heard.
    const double first_stop = heard_at(log, "CMD_HALT_1", 0).first;
    const double lag = std::max(0.0, drive - first_stop - 25 * 6 * (10.0 / 9600 * 1000));
    // From the drive's last byte to the halt's: the hold, both frames heard
    // at the line's rate. A hold counted from the write instead of the wire
    // leaves about 6 ms; a camera slowed by sanitizers and load stamps a
    // frame up to 15 ms late, so the bound keeps that much margin.
    EXPECT_GT(halt - drive + lag, 80.0) << "lag " << lag << " ms\n" << camera.out;
    EXPECT_LT(halt - drive, 160.0) << camera.out;
}

} // namespace
