// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
// The session's end and what the line's time is made of: a stop still
// queued at the end is said, not counted as sent; the line's deadline; and
// the names the trace gives signals.
#include <chrono>
#include <csignal>
#include <string>

#include <gtest/gtest.h>

#include "ptz/base/held_port.h"
#include "ptz/base/process/signal_rule.h"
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
