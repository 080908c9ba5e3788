// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
//
// A C++ recorder thread cancelled inside a call: in a pause, and in a write
// on a full line. The cancellation must unwind through the module into the
// thread's own frames, so that their destructors run and a lock they hold
// is released. Built where the module carries unwind tables (x86-64).
#include <atomic>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <mutex>
#include <ostream>
#include <pthread.h>
#include <string>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/module_loader.h"

namespace {

struct Case {
    const char *name;
    bool full_line; // the line is a pipe nobody reads, already full
};

// Named in the test's output.
std::ostream &operator<<(std::ostream &out, const Case &c) { return out << c.name; }

class Cancellation : public ::testing::TestWithParam<Case> {};

struct Inside {
    const tavo::ModuleApi *api;
    int line;
    std::mutex *held;
    std::atomic<bool> *unwound;
    std::atomic<bool> *calling;
};

// What the destructor says when the thread's frame is unwound.
struct Unwinds {
    std::atomic<bool> *unwound;
    ~Unwinds() { unwound->store(true); }
};

void *camera_thread(void *argument)
{
    const Inside &inside = *static_cast<Inside *>(argument);
    const std::lock_guard<std::mutex> lock(*inside.held);
    const Unwinds unwinds{inside.unwound};
    inside.calling->store(true);
    if (inside.line >= 0) {
        inside.api->set_address(inside.line, 1);
        inside.api->set_move(TAVO_PAN_LEFT); // blocks on the full line
    } else {
        inside.api->delay_usec(20 * 1000 * 1000); // a pause of 20 s
    }
    return nullptr;
}

TEST_P(Cancellation, UnwindsThroughTheModule)
{
    auto loaded = tavo::LoadedModule::open(TAVO_MODULE_PATH);
    ASSERT_TRUE(loaded) << loaded.refusal().text;
    const auto module = std::move(*loaded);

    int pipe_ends[2] = {-1, -1};
    int line = -1;
    if (GetParam().full_line) {
        ASSERT_EQ(pipe(pipe_ends), 0);
        // Filled while non-blocking, then blocking again: the module's first
        // byte waits for a reader that never comes.
        ASSERT_EQ(fcntl(pipe_ends[1], F_SETFL, O_NONBLOCK), 0);
        const char block[4096] = {};
        for (int i = 0; i < 1024 && write(pipe_ends[1], block, sizeof block) > 0; ++i) {
        }
        ASSERT_EQ(errno, EAGAIN);
        ASSERT_EQ(fcntl(pipe_ends[1], F_SETFL, 0), 0);
        line = pipe_ends[1];
    }

    std::mutex held;
    std::atomic<bool> unwound{false};
    std::atomic<bool> calling{false};
    Inside inside{&module->api(), line, &held, &unwound, &calling};
    pthread_t thread;
    ASSERT_EQ(pthread_create(&thread, nullptr, camera_thread, &inside), 0);
    for (int i = 0; i < 2000 && !calling.load(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(calling.load());
    // Inside the call by now: the pause and the write block for far longer.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_EQ(pthread_cancel(thread), 0);
    void *result = nullptr;
    ASSERT_EQ(pthread_join(thread, &result), 0);

    EXPECT_EQ(result, PTHREAD_CANCELED);
    EXPECT_TRUE(unwound.load()) << "the thread ended without running its destructors";
    const bool released = held.try_lock();
    EXPECT_TRUE(released) << "the lock the cancelled thread held stays locked";
    if (released)
        held.unlock();
    for (int end : pipe_ends)
        if (end >= 0)
            close(end);
}

INSTANTIATE_TEST_SUITE_P(InsideACall, Cancellation,
                         ::testing::Values(Case{"Pause", false}, Case{"WriteOnAFullLine", true}),
                         [](const ::testing::TestParamInfo<Case> &param) { return std::string(param.param.name); });

} // namespace
