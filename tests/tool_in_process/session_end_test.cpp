// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
// The session's end and what the line's time is made of: a stop still
// queued at the end is said, not counted as sent; the line's deadline; and
// the names the trace gives signals.
#include <chrono>
#include <csignal>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ptz/base/held_port.h"
#include "ptz/base/process/signal_rule.h"
#include "ptz/session/camera_motion.h"
#include "ptz/session/session.h"
#include "support/module_loader.h"
#include "tool_test_support.h"

namespace {

using namespace tooltest;

// The session's log, kept for the test.
class KeptLog : public tavo::SessionLog {
public:
    void heading(const std::string &) override {}
    void call(const tavo::CallRecord &) override {}
    void wait(std::chrono::milliseconds) override {}
    void problem(const std::string &line) override { problems += line + "\n"; }
    std::string problems;
};

// The names the trace gives signals: the standard ones by their own, the
// real-time ones counted from SIGRTMIN, the last one SIGRTMAX.
TEST(SignalNames, StandardByNameRealTimeFromTheirEnds)
{
    const std::pair<int, std::string> names[] = {
        {SIGHUP, "SIGHUP"},         {SIGTERM, "SIGTERM"},           {SIGXFSZ, "SIGXFSZ"},
        {SIGRTMIN, "SIGRTMIN"},     {SIGRTMIN + 1, "SIGRTMIN+1"}, {SIGRTMIN + 3, "SIGRTMIN+3"},
        {SIGRTMAX - 1, "SIGRTMIN+" + std::to_string(SIGRTMAX - 1 - SIGRTMIN)}, {SIGRTMAX, "SIGRTMAX"},
    };
    for (const auto &[sig, name] : names)
        EXPECT_EQ(tavo::signal_name(sig), name) << sig;
}

// A stop still queued when the port is given back is thrown away, and said:
// the give-back asks the port what is queued (a pseudo-terminal always says
// nothing, so the test says it instead).
TEST(GiveBack, AStopStillQueuedAtTheEndIsSaidNotCountedAsSent)
{
    tavo::install_signal_rule(); // the tool's, which the calls' deadline stands on
    auto module = tavo::LoadedModule::open(kModule);
    ASSERT_TRUE(module) << module.refusal().text;
    for (const int queued : {0, 30}) {
        PortFarFromModule far;
        ASSERT_TRUE(far.ready());
        tavo::SessionOptions options;
        options.port = far.path;
        options.address = 1;
        options.hold.queued = [queued](int) { return queued; };
        KeptLog log;
        auto session = tavo::Session::open(**module, options, log);
        ASSERT_TRUE(session) << session.refusal().text;
        const auto move = tavo::parse_request("move left");
        ASSERT_TRUE(move);
        EXPECT_TRUE((*session)->make(*move));
        const int status = (*session)->end();
        if (queued == 0) {
            EXPECT_EQ(status, 0) << log.problems;
            EXPECT_EQ(log.problems, "");
        } else {
            EXPECT_EQ(status, 1) << log.problems;
            EXPECT_NE(log.problems.find("camera 1 may still be moving: the line did not take the last frames"),
                      std::string::npos)
                << log.problems;
        }
        EXPECT_TRUE(far.as_found()) << queued;
    }
}

// A line that drains slowly, as a UART does: the give-back waits for what is
// queued to leave, and the last stop is not thrown away. A line that takes
// nothing throws away frames that moved no camera (a preset stored) too,
// and that is said: status 1 is never without a reason.
TEST(GiveBack, ASlowLineIsWaitedForAndFramesThrownAwayAreSaidEvenWhenNothingMoved)
{
    tavo::install_signal_rule();
    auto module = tavo::LoadedModule::open(kModule);
    ASSERT_TRUE(module) << module.refusal().text;
    using Clock = std::chrono::steady_clock;
    struct Case {
        const char *request;
        bool drains; // 60 bytes, one every 2 ms; or 30 that never leave
        int status;
        std::string problems;
    };
    const std::string thrown = "the line did not take the last frames (its output held?), and they were thrown away\n";
    const Case cases[] = {
        {"move left", true, 0, ""},
        {"preset save 1", true, 0, ""},
        {"preset save 1", false, 1, thrown},
        {"move left", false, 1, "camera 1 may still be moving: " + thrown},
    };
    for (const Case &c : cases) {
        PortFarFromModule far;
        ASSERT_TRUE(far.ready());
        tavo::SessionOptions options;
        options.port = far.path;
        options.address = 1;
        Clock::time_point from{};
        const bool drains = c.drains;
        int asked = 0;
        options.hold.queued = [&from, &asked, drains](int) {
            ++asked;
            if (!drains)
                return 30;
            if (from == Clock::time_point{})
                from = Clock::now();
            const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - from).count();
            return static_cast<int>(std::max<int64_t>(0, 60 - ms / 2));
        };
        KeptLog log;
        auto session = tavo::Session::open(**module, options, log);
        ASSERT_TRUE(session) << session.refusal().text;
        const auto request = tavo::parse_request(c.request);
        ASSERT_TRUE(request);
        EXPECT_TRUE((*session)->make(*request));
        EXPECT_EQ((*session)->end(), c.status) << c.request << "\n" << log.problems;
        EXPECT_EQ(log.problems, c.problems) << c.request;
        if (c.drains) {
            // From the line's first answer, which the request itself may have
            // asked for: the drain runs from there, whatever make() took.
            EXPECT_GE(Clock::now() - from, std::chrono::milliseconds(110)) << c.request << ": the drain was not waited for";
            // Waited for, not spun on: asked every few milliseconds, not
            // thousands of times in 120.
            EXPECT_LT(asked, 200) << c.request;
        }
        EXPECT_TRUE(far.as_found()) << c.request;
    }
}

// What each camera is left doing, as the calls say, and whether an end
// must stop it: the end that comes by itself, and one that interrupts (a
// signal, a failure), which stops a scan too. Every motion after every
// other, and the end of each.
TEST(CameraMotion, EachSequenceNeedsTheStopItLeaves)
{
    using tavo::Motion;
    struct Case {
        std::vector<Motion> calls;
        bool at_the_end, interrupted;
    };
    const Case cases[] = {
        {{}, false, false},
        {{Motion::Same}, false, false},
        {{Motion::Drive}, true, true},
        {{Motion::Lens}, true, true},
        {{Motion::Scan}, false, true},
        {{Motion::Recall}, false, false},
        {{Motion::Drive, Motion::Still}, false, false},
        {{Motion::Lens, Motion::Still}, false, false},
        {{Motion::Scan, Motion::Still}, false, false},
        {{Motion::Drive, Motion::Scan}, false, true},     // the scan moves the head from here
        {{Motion::Scan, Motion::Drive}, true, true},
        {{Motion::Scan, Motion::Recall}, false, false},   // the recall ends the scan
        {{Motion::Drive, Motion::Recall}, false, false},
        {{Motion::Lens, Motion::Recall}, true, true},     // a lens drive goes on
        {{Motion::Lens, Motion::Drive, Motion::Recall}, true, true},
        {{Motion::Drive, Motion::Same}, true, true},
        {{Motion::Scan, Motion::Lens}, true, true},
        {{Motion::Scan, Motion::Recall, Motion::Same}, false, false},
    };
    for (const Case &c : cases) {
        tavo::CameraMotion m;
        std::string named;
        for (const Motion motion : c.calls) {
            m.apply(motion, "");
            named += std::to_string(static_cast<int>(motion)) + " ";
        }
        EXPECT_EQ(m.needs_stop(false), c.at_the_end) << named;
        EXPECT_EQ(m.needs_stop(true), c.interrupted) << named;
    }
    // A call that failed leaves the camera doing anything: it is stopped at
    // any end, and the reason kept.
    tavo::CameraMotion failed;
    failed.apply(Motion::Recall, "ptz_preset_move(1) = -1");
    EXPECT_TRUE(failed.needs_stop(false));
    EXPECT_EQ(failed.doubt, "ptz_preset_move(1) = -1");
    EXPECT_EQ(failed.left_doing(3), "a call for camera 3 failed");
}

// The line's deadline (every call's, and the give-back's wait for what is
// queued) lets a stop sequence (30 bytes) and what is queued leave at the
// line's own rate, however slow the line, and not much longer.
TEST(LineDeadline, IsAStopSequenceAndWhatIsQueuedAtTheLinesRate)
{
    using std::chrono::microseconds;
    const auto ms = [](double v) { return microseconds(static_cast<int64_t>(v * 1000)); };
    for (const double character_ms : {10.0 / 115200 * 1000, 10.0 / 9600 * 1000, 10.0 / 1200 * 1000, 10.0 / 300 * 1000}) {
        EXPECT_GE(tavo::line_deadline(0, character_ms), ms(30 * character_ms)) << character_ms;
        EXPECT_GE(tavo::line_deadline(200, character_ms), ms(230 * character_ms)) << character_ms;
    }
    // Not for ever: at 9600 baud a stop sequence is about 31 ms.
    EXPECT_LT(tavo::line_deadline(0, 10.0 / 9600 * 1000), std::chrono::milliseconds(700));
    // Exactly: what is queued and the stop sequence at twice the line's time
    // (115200 baud's when the line's is unknown), and half a second.
    struct Exact {
        int queued;
        double character_ms;
        int64_t us;
    };
    const Exact exact[] = {
        {0, 10.0 / 9600 * 1000, 562500},  // 0.56 s, as the manual says
        {200, 10.0 / 1200 * 1000, 4333333},
        {-5, 10.0 / 9600 * 1000, 562500}, // a queue that cannot be read counts as none
        {0, 0, 505208},
    };
    for (const Exact &e : exact)
        EXPECT_NEAR(static_cast<double>(tavo::line_deadline(e.queued, e.character_ms).count()), static_cast<double>(e.us), 2)
            << e.queued << " bytes queued, " << e.character_ms << " ms a character";
}

} // namespace
