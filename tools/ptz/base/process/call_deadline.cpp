// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
#include "ptz/base/process/call_deadline.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <mutex>
#include <pthread.h>
#include <sys/timerfd.h>
#include <system_error>
#include <thread>
#include <unistd.h>

#include "ptz/base/process/last_resort.h"
#include "ptz/base/process/signal_rule.h"

namespace tavo {
namespace {

// The deadline of the call under way, kept by a thread of its own.
struct DeadlineWatch {
    int timer = -1;
    std::mutex lock;
    bool armed = false;
    std::chrono::microseconds within{};
    int fd = -1; // the line the call writes to, or -1
    pthread_t caller{};
    std::atomic<bool> passed{false}; // the line of the call under way was given up on
};
DeadlineWatch *g_deadline_watch = nullptr; // made once, and kept to the end

// The timer's setting that runs out once, t from now (at least 1 us: a
// zero would disarm it).
itimerspec after(std::chrono::microseconds t)
{
    itimerspec once{};
    const auto us = std::max<int64_t>(t.count(), 1);
    once.it_value.tv_sec = static_cast<time_t>(us / 1000000);
    once.it_value.tv_nsec = static_cast<long>(us % 1000000) * 1000;
    return once;
}

// Whether the timer has run out for the call armed now, rather than for one
// disarmed before the thread got the lock: the one that ran out is still.
bool ran_out(const DeadlineWatch &w)
{
    itimerspec now{};
    return w.armed && timerfd_gettime(w.timer, &now) == 0 && now.it_value.tv_sec == 0 && now.it_value.tv_nsec == 0;
}

// When the time runs out, the line is made non-blocking and the caller's
// write cut short, so the write the module retries fails at once (EAGAIN)
// and the call returns; the call has as long again. When that runs out too
// the module is stuck in a loop of its own, and nothing else will end it.
void keep_deadlines(DeadlineWatch &w)
{
    for (;;) {
        uint64_t expiries = 0;
        if (read(w.timer, &expiries, sizeof expiries) != static_cast<ssize_t>(sizeof expiries))
            continue;
        const std::lock_guard<std::mutex> held(w.lock);
        if (!ran_out(w))
            continue;
        if (!w.passed.exchange(true)) {
            if (w.fd >= 0)
                fcntl(w.fd, F_SETFL, fcntl(w.fd, F_GETFL) | O_NONBLOCK);
            pthread_kill(w.caller, deadline_kick_signal());
            const itimerspec again = after(w.within);
            timerfd_settime(w.timer, 0, &again, nullptr);
        } else {
            last_resort("the module has not returned from a call in twice the line's deadline", nullptr);
            _exit(1);
        }
    }
}

} // namespace

Expected<Done> prepare_call_deadlines()
{
    if (g_deadline_watch != nullptr)
        return Done{};
    if (!signal_rule_installed())
        return Refusal{Refused::Failed, "the line's deadline needs the signal rule installed first"};
    const int timer = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC);
    if (timer < 0)
        return Refusal{Refused::Failed, "cannot keep the line's deadline: " + std::generic_category().message(errno)};
    auto *watch = new (std::nothrow) DeadlineWatch;
    if (watch == nullptr) {
        close(timer);
        return Refusal{Refused::Failed, "cannot keep the line's deadline: out of memory"};
    }
    watch->timer = timer;
    // The thread takes no signal: each is for the caller or the session.
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &before);
    std::thread thread;
    std::string why;
    try {
        thread = std::thread(keep_deadlines, std::ref(*watch));
    } catch (const std::system_error &e) {
        why = e.code().message();
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (!thread.joinable()) {
        close(timer);
        delete watch;
        return Refusal{Refused::Failed, "cannot keep the line's deadline: " + why};
    }
    thread.detach();
    g_deadline_watch = watch;
    return Done{};
}

CallDeadline::CallDeadline(int fd, std::chrono::microseconds within)
{
    // Nothing but the kick and a fault reaches the tool while the call runs:
    // a stop signal would cut the module's pause short (a failure it
    // reports), so it waits, pending, until the call returns.
    sigset_t waiting;
    sigfillset(&waiting);
    for (const int through : {deadline_kick_signal(), SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP, SIGSYS, SIGABRT})
        sigdelset(&waiting, through);
    pthread_sigmask(SIG_BLOCK, &waiting, &before_);
    DeadlineWatch *w = g_deadline_watch;
    if (w == nullptr)
        return;
    const std::lock_guard<std::mutex> held(w->lock);
    w->passed = false;
    w->within = std::max(within, std::chrono::microseconds(1));
    w->fd = fd;
    w->caller = pthread_self();
    w->armed = true;
    const itimerspec due = after(w->within);
    timerfd_settime(w->timer, 0, &due, nullptr);
    armed_ = true;
}

bool CallDeadline::finish()
{
    DeadlineWatch *w = g_deadline_watch;
    if (armed_) {
        // The watch acts on no call once this one is done: it sees the
        // disarm under its lock before it acts, or has acted already.
        const std::lock_guard<std::mutex> held(w->lock);
        w->armed = false;
        w->fd = -1;
        const itimerspec never{};
        timerfd_settime(w->timer, 0, &never, nullptr);
        armed_ = false;
    }
    if (!unblocked_) {
        unblocked_ = true;
        pthread_sigmask(SIG_SETMASK, &before_, nullptr);
    }
    return w != nullptr && w->passed;
}

} // namespace tavo
