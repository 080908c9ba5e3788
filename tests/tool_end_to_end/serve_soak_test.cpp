// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
// serve under a bounded soak on loopback: one tab controls, holding the pad,
// releasing it, holding the zoom and recalling a preset for a minute, while
// fifty tabs watch. The camera must hear every frame in the order the
// controller's presses made them, each watcher must be shown the same
// frames in the same order, and the tool's memory must not grow.
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "serve_clients.h"
#include "support/frame_decoder.h"
#include "tool_test_support.h"

namespace {

using namespace tooltest;
using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr int kWatchers = 50;
// What the tool may gain between the first seconds and the end: far less
// than a minute of calls kept would take, far more than the allocator's
// and the kernel's own drift.
constexpr long kMostGrowthKiB = 1024;

// How long the soak lasts: a minute, or TAVO_SOAK_SECONDS for a quick look.
std::chrono::seconds soak_length()
{
    const char *given = std::getenv("TAVO_SOAK_SECONDS");
    return std::chrono::seconds(given != nullptr ? std::atoi(given) : 60);
}

long rss_kib(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string word;
    while (status >> word)
        if (word == "VmRSS:") {
            long kib = -1;
            status >> kib;
            return kib;
        }
    return -1;
}

// Where two runs of frames part, or "" where they do not: a minute of
// frames is too many to print whole.
std::string parting(const std::vector<std::string> &got, const std::vector<std::string> &want)
{
    size_t i = 0;
    while (i < got.size() && i < want.size() && got[i] == want[i])
        ++i;
    if (i == got.size() && i == want.size())
        return "";
    const auto at = [](const std::vector<std::string> &v, size_t n) { return n < v.size() ? v[n] : "nothing"; };
    return "frame " + std::to_string(i + 1) + " of " + std::to_string(want.size()) + ": " + at(got, i) +
           " where the presses made " + at(want, i) + " (" + std::to_string(got.size()) + " in all)";
}

// A tab that only watches: the frames it is shown, in order, until told to go.
class Watcher {
public:
    Watcher(int port, const std::atomic<bool> &done, std::atomic<int> &ready)
        : thread_([this, port, &done, &ready] { watch(port, done, ready); })
    {
    }
    ~Watcher() { join(); }
    Watcher(const Watcher &) = delete;
    Watcher &operator=(const Watcher &) = delete;
    void join()
    {
        if (thread_.joinable())
            thread_.join();
    }
    std::vector<std::string> frames;
    bool closed = false;

private:
    void watch(int port, const std::atomic<bool> &done, std::atomic<int> &ready)
    {
        WsClient tab(port);
        const bool hello = tab.next_of("hello").has_value();
        ++ready;
        if (!hello)
            return;
        while (!done && !tab.closed())
            if (const auto m = tab.next(50); m && (*m)["type"] == "calls")
                for (const Json &call : (*m)["calls"])
                    for (const Json &f : call["frames"])
                        frames.push_back(f["hex"]);
        closed = tab.closed();
    }
    std::thread thread_;
};

class ServeSoak : public CameraAtOne {
protected:
    // A press the controller makes and waits for: its ack must say it went.
    void press(WsClient &tab, Json message, const std::vector<std::string> &frames)
    {
        message["id"] = ++id_;
        ASSERT_TRUE(tab.send_json(message));
        const auto ack = tab.next_of("ack");
        ASSERT_TRUE(ack) << "no ack for " << message.dump();
        ASSERT_TRUE((*ack)["ok"].get<bool>()) << ack->dump();
        ASSERT_EQ((*ack)["id"], id_) << ack->dump();
        expected_.insert(expected_.end(), frames.begin(), frames.end());
    }
    // One round: the pad held and renewed, released; the zoom held until
    // preset n is recalled.
    void round(WsClient &tab, int n)
    {
        using tavo::make_frame;
        const std::vector<std::string> stop = stop_frames(1);
        press(tab, {{"op", "hold"}, {"pan", -0.3}, {"tilt", 0}}, hex({make_frame(1, 0x18, 2, 2)}));
        for (int i = 0; i < 2; ++i) {
            pause_ms(100);
            ASSERT_TRUE(tab.send_json({{"op", "hold"}, {"pan", -0.3}, {"tilt", 0}}));
        }
        press(tab, {{"op", "release"}}, stop);
        press(tab, {{"op", "lens"}, {"drive", "zoom-in"}}, hex({make_frame(1, 0x24, 1, 0)}));
        // The recall ends the zoom's hold: its stop first, then the recall.
        std::vector<std::string> recall = stop;
        for (const std::string &f : preset_go_frames(1, n))
            recall.push_back(f);
        press(tab, {{"op", "preset-go"}, {"preset", n}}, recall);
    }

    int64_t id_ = 0;
    std::vector<std::string> expected_;
};

TEST_F(ServeSoak, AMinuteOfOneControllerAndFiftyWatchersKeepsEveryFrameInOrderAndMemoryFlat)
{
    Served s = start_serve(port(), {"--address", "1"});
    WsClient controller(s.panel);
    ASSERT_TRUE(controller.next_of("hello"));
    std::atomic<bool> done{false};
    std::atomic<int> ready{0};
    std::vector<std::unique_ptr<Watcher>> watchers;
    for (int i = 0; i < kWatchers; ++i)
        watchers.push_back(std::make_unique<Watcher>(s.panel, done, ready));
    for (int i = 0; i < 500 && ready < kWatchers; ++i)
        pause_ms(10);
    ASSERT_EQ(ready, kWatchers) << "not every watcher was let in";

    // A few rounds first: what the tool takes once, for the tabs and the
    // allocator's arenas, is taken before the first measure.
    int rounds = 0;
    for (; rounds < 5; ++rounds)
        ASSERT_NO_FATAL_FAILURE(round(controller, rounds % 20 + 1));
    const long at_start = rss_kib(s.child->pid());
    const auto until = Clock::now() + soak_length();
    for (; Clock::now() < until; ++rounds)
        ASSERT_NO_FATAL_FAILURE(round(controller, rounds % 20 + 1));
    const long at_end = rss_kib(s.child->pid());
    pause_ms(300); // the last frames to every watcher
    done = true;
    for (auto &w : watchers)
        w->join();

    const auto log = read_camera_log(this->log());
    EXPECT_EQ(parting(logged_bytes(log), expected_), "") << "the camera, over " << rounds << " rounds";
    for (const Json &f : log)
        ASSERT_TRUE(f["valid"].get<bool>()) << f.dump();
    for (size_t i = 0; i < watchers.size(); ++i) {
        EXPECT_FALSE(watchers[i]->closed) << "watcher " << i << " was let go";
        EXPECT_EQ(parting(watchers[i]->frames, expected_), "") << "what watcher " << i << " was shown";
    }
    ASSERT_GT(at_start, 0);
    EXPECT_LE(at_end - at_start, kMostGrowthKiB) << "the tool's RSS went from " << at_start << " KiB to " << at_end
                                                 << " KiB over " << rounds << " rounds";
    std::cout << "soak: " << rounds << " rounds, " << expected_.size() << " frames; the tool's RSS " << at_start
              << " KiB after the first rounds, " << at_end << " KiB at the end\n";
    s.child->signal(SIGINT);
    EXPECT_EQ(s.child->wait(3000), 128 + SIGINT) << s.child->err;
}

} // namespace
