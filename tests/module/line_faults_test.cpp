// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
// The module on real descriptors that misbehave: a signal storm on a
// pseudo-terminal, a full non-blocking line, closed and invalid descriptors.
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <pty.h>
#include <sys/time.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/module_loader.h"
#include "support/module_model.h"
#include "support/module_stderr.h"
#include "support/frame_decoder.h"

namespace {

using tavo::Call;

// The module with real libc underneath, stderr captured for the case.
class LineFaults : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto loaded = tavo::LoadedModule::open(TAVO_MODULE_PATH);
        ASSERT_TRUE(loaded) << loaded.refusal().text;
        module_ = std::move(*loaded);
        m = module_->api();
        auto caught = tavo::ModuleStderr::open();
        ASSERT_TRUE(caught) << caught.refusal().text;
        stderr_ = std::move(*caught);
        ASSERT_TRUE(stderr_->catch_lines());
    }
    std::string stderr_text() const { return stderr_->text(); }
    static size_t count(const std::string &text, const std::string &what)
    {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    }

    std::unique_ptr<tavo::LoadedModule> module_;
    std::unique_ptr<tavo::ModuleStderr> stderr_;
    tavo::ModuleApi m;
};

std::atomic<unsigned> g_signals{0};
void on_alarm(int) { ++g_signals; }

TEST_F(LineFaults, SignalStormNeverTearsAFrame)
{
    int camera = -1, port = -1;
    ASSERT_EQ(openpty(&camera, &port, nullptr, nullptr, nullptr), 0);
    termios raw{};
    tcgetattr(port, &raw);
    cfmakeraw(&raw);
    tcsetattr(port, TCSANOW, &raw);
    tcgetattr(camera, &raw);
    cfmakeraw(&raw);
    tcsetattr(camera, TCSANOW, &raw);

    // The camera: decodes everything, now and then too slow, so that the
    // host's writes block and the signals land inside them.
    std::atomic<bool> done{false};
    std::vector<tavo::FrameBytes> heard;
    tavo::FrameDecoder decoder;
    std::thread reader([&] {
        sigset_t block;
        sigemptyset(&block);
        sigaddset(&block, SIGALRM);
        pthread_sigmask(SIG_BLOCK, &block, nullptr);
        uint8_t buf[256];
        for (unsigned reads = 0;; ++reads) {
            pollfd p{camera, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) {
                if (done)
                    break;
                continue;
            }
            const ssize_t n = read(camera, buf, sizeof buf);
            if (n <= 0)
                break;
            for (const tavo::Decoded &d : decoder.feed(buf, static_cast<size_t>(n)))
                if (d.kind == tavo::Decoded::FrameItem)
                    heard.push_back(d.frame.bytes);
            if (reads % 64 == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });

    struct sigaction sa{};
    sa.sa_handler = on_alarm;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0; // no SA_RESTART: every blocking call the signal lands in fails with EINTR
    // The handler stays: a signal still in flight after the timer stops must
    // not end the test process.
    ASSERT_EQ(sigaction(SIGALRM, &sa, nullptr), 0);
    const itimerval storm{{0, TAVO_STORM_INTERVAL_US}, {0, TAVO_STORM_INTERVAL_US}};
    ASSERT_EQ(setitimer(ITIMER_REAL, &storm, nullptr), 0);

    ASSERT_EQ(m.set_address(port, 7), 0);
    tavo::HostState host;
    host.fd = port;
    host.address = 7;
    struct Step {
        Call call;
        int32_t arg;
    };
    const Step cycle[] = {{Call::SetSpeed, 75},   {Call::SetMove, 0x5},   {Call::SetMove, 0},
                          {Call::SetControl, 0x250}, {Call::PresetMove, 12}, {Call::Autoscan, 3},
                          {Call::Menu, 1},        {Call::SetMove, 0x2},   {Call::SetMove, 0x9},
                          {Call::Menu, 0},        {Call::SetMove, 0x400}, {Call::PresetInput, 4}};
    std::vector<tavo::FrameBytes> expected;
    for (int round = 0; round < TAVO_STORM_ROUNDS; ++round) {
        for (const Step &s : cycle) {
            m.one_value(s.call)(s.arg);
            for (const auto &f : tavo::expected_frames(s.call, s.arg, host))
                expected.push_back(f);
        }
    }
    const itimerval off{};
    setitimer(ITIMER_REAL, &off, nullptr);
    done = true;
    reader.join();
    decoder.flush();

    EXPECT_GT(g_signals.load(), 100u) << "the storm did blow";
    EXPECT_EQ(decoder.bytes_skipped(), 0u) << "a frame was torn";
    EXPECT_EQ(tavo::compare_frames(expected, heard), "") << "the frames differ from what the requests must send";
    EXPECT_EQ(count(stderr_text(), "write:"), 0u) << "an interrupted write is retried, not reported";
    close(port);
    close(camera);
}

// A guard for calls made on a full line: should they still be running after
// a generous while (they take microseconds), it drains the line so that a
// module that keeps retrying the write comes back and the case fails on its
// assertions instead of hanging until CTest kills it.
class LineDrainer {
public:
    explicit LineDrainer(int read_end)
        : thread_([this, read_end] {
              std::unique_lock<std::mutex> lock(mutex_);
              if (cv_.wait_for(lock, std::chrono::seconds(5), [this] { return stopped_; }))
                  return;
              drained_ = true;
              uint8_t buf[4096];
              while (read(read_end, buf, sizeof buf) > 0) {
              }
          })
    {
    }
    ~LineDrainer() { stop(); }
    LineDrainer(const LineDrainer &) = delete;
    LineDrainer &operator=(const LineDrainer &) = delete;

    // True when the line had to be drained.
    bool stop()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopped_ = true;
        }
        cv_.notify_one();
        if (thread_.joinable())
            thread_.join();
        return drained_;
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool stopped_ = false;
    bool drained_ = false;
    std::thread thread_;
};

TEST_F(LineFaults, FullNonBlockingLineReportsAndTheHostGoesOn)
{
    int line[2];
    ASSERT_EQ(pipe2(line, O_NONBLOCK), 0);
    fcntl(line[1], F_SETPIPE_SZ, 4096);
    const uint8_t fill = 0xEE;
    while (write(line[1], &fill, 1) == 1) {
    }
    ASSERT_EQ(errno, EAGAIN);

    ASSERT_EQ(m.set_address(line[1], 1), 0);
    LineDrainer drainer(line[0]);
    EXPECT_EQ(m.autoscan(3), -1);
    EXPECT_EQ(m.set_move(0), 1) << "the stop sequence goes on past failing frames";
    EXPECT_EQ(m.preset_move(5), -1);
    EXPECT_FALSE(drainer.stop()) << "a call kept writing to the full line until it was drained: "
                                    "a write that failed with EAGAIN was retried";
    const std::string eagain = std::string("write: ") + strerror(EAGAIN) + "\n";
    EXPECT_EQ(stderr_text(), [&] {
        std::string all;
        for (int i = 0; i < 11; ++i)
            all += eagain;
        return all;
    }()) << "one report per failed frame";

    // The line drains; the next request goes out whole.
    uint8_t buf[8192];
    while (read(line[0], buf, sizeof buf) > 0) {
    }
    EXPECT_EQ(m.autoscan(4), 0);
    ASSERT_EQ(read(line[0], buf, sizeof buf), 6);
    EXPECT_EQ(tavo::hex_bytes(buf, 6), "01 00 11 01 04 15");
    close(line[0]);
    close(line[1]);
}

TEST_F(LineFaults, ClosedOrInvalidDescriptorReportsEachFrame)
{
    const int closed = open("/dev/null", O_WRONLY);
    ASSERT_GE(closed, 0);
    close(closed);
    for (int32_t fd : {closed, 100000, INT_MAX}) {
        ASSERT_EQ(m.set_address(fd, 1), 0);
        const size_t before = count(stderr_text(), "write:");
        EXPECT_EQ(m.set_move(0x1), 1);
        EXPECT_EQ(m.set_move(0x5), 1);
        EXPECT_EQ(m.set_move(0x400), -1);
        EXPECT_EQ(m.set_move(0), 1);
        EXPECT_EQ(m.set_control(0x250), 1);
        EXPECT_EQ(m.preset_input(1), -1);
        EXPECT_EQ(m.preset_move(2), -1);
        EXPECT_EQ(m.autoscan(1), -1);
        EXPECT_EQ(m.menu(1), 0);
        EXPECT_EQ(m.menu(0), 0);
        const std::string text = stderr_text();
        EXPECT_EQ(count(text, "write:") - before, 1u + 2 + 1 + 5 + 3 + 1 + 5 + 1 + 1 + 1) << fd;
        EXPECT_EQ(count(text, "write: " + std::string(strerror(EBADF))), count(text, "write:")) << text;
    }
}

} // namespace
