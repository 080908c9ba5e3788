// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
// The signal rule and the waits in a child of the test's own (a signal
// noted stays for the process): the first stop signal is the one the exit
// status names, whatever comes after; a stop asked for while a suspension is
// pending ends the tool rather than suspending it; what was said is out
// before the tool stops; and a wait costs no processor time while it waits.
#include <chrono>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <iostream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "ptz/base/process/exit_status.h"
#include "ptz/base/process/output.h"
#include "ptz/base/process/signal_rule.h"
#include "ptz/base/process/suspension.h"
#include "ptz/base/process/wait.h"
#include "tool_test_support.h"

namespace {

using namespace tooltest;

// Runs body in a child and waits for it to end or stop: its exit status,
// or -1 when it stopped (it is then ended).
int in_child(const std::function<int()> &body)
{
    const pid_t child = fork();
    if (child == 0)
        _exit(body());
    int status = 0;
    if (waitpid(child, &status, WUNTRACED) != child)
        return -2;
    if (WIFSTOPPED(status)) {
        kill(child, SIGKILL);
        kill(child, SIGCONT);
        (void)waitpid(child, nullptr, 0);
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(SignalOrder, TheFirstStopSignalNamesTheExitStatus)
{
    const std::pair<int, int> orders[] = {{SIGTERM, SIGINT}, {SIGINT, SIGTERM}, {SIGHUP, SIGQUIT}, {SIGUSR1, SIGHUP}};
    for (const auto &[first, then] : orders) {
        EXPECT_EQ(in_child([first = first, then = then] {
                      tavo::install_signal_rule();
                      raise(first);
                      raise(then);
                      return tavo::stop_signals_received() == 2 ? tavo::exit_status_after_signal(0) : 3;
                  }),
                  128 + first)
            << tavo::signal_name(first) << " then " << tavo::signal_name(then);
    }
}

// Ctrl-Z, then Ctrl-C before the suspension is taken (during the stops the
// suspension makes first): the tool does not stop, it ends.
TEST(SignalOrder, AStopAskedForBeforeASuspensionIsTakenEndsTheTool)
{
    for (const int job_stop : {SIGTSTP, SIGTTIN, SIGTTOU}) {
        EXPECT_EQ(in_child([job_stop = job_stop] {
                      tavo::install_signal_rule();
                      raise(job_stop);
                      raise(SIGINT);
                      // Were it to stop, the child would stay stopped, and
                      // be ended by the test: not 0.
                      tavo::suspend_process();
                      return tavo::stop_requested() ? 0 : 5;
                  }),
                  0)
            << tavo::signal_name(job_stop);
    }
    // Without the stop, it does stop (and is ended here).
    EXPECT_EQ(in_child([] {
                  tavo::install_signal_rule();
                  raise(SIGTSTP);
                  tavo::suspend_process();
                  return 6;
              }),
              -1);
}

// What the tool said goes out before it stops: a reader reading all along
// has it all by the time the tool is stopped. More of it than the pipe
// holds, so the writer takes a while.
TEST(SignalOrder, WhatWasSaidIsOutBeforeTheToolStops)
{
    Pipe said(O_NONBLOCK);
    const std::string text(1 << 20, 'x');
    const pid_t child = fork();
    if (child == 0) {
        dup2(said.write_end(), STDERR_FILENO);
        (void)fcntl(STDERR_FILENO, F_SETFL, 0);
        // A session of an earlier test in this process may have kept its
        // own copy of stderr: the writer writes there.
        if (tavo::own_stderr() != STDERR_FILENO)
            dup2(STDERR_FILENO, tavo::own_stderr());
        tavo::install_signal_rule();
        if (!tavo::start_output())
            _exit(3);
        std::cerr << text << std::flush;
        raise(SIGTSTP);
        (void)tavo::suspend_process();
        _exit(0);
    }
    std::string out;
    char buf[65536];
    int status = 0;
    bool stopped = false;
    for (int i = 0; i < 5000 && !stopped; ++i) {
        for (ssize_t n; (n = read(said.read_end(), buf, sizeof buf)) > 0;)
            out.append(buf, static_cast<size_t>(n));
        const pid_t seen = waitpid(child, &status, WUNTRACED | WNOHANG);
        stopped = seen == child && WIFSTOPPED(status);
        if (seen == child && !stopped)
            break; // ended instead
        if (!stopped)
            pause_ms(1);
    }
    EXPECT_TRUE(stopped);
    for (ssize_t n; (n = read(said.read_end(), buf, sizeof buf)) > 0;)
        out.append(buf, static_cast<size_t>(n));
    kill(child, SIGCONT);
    (void)waitpid(child, &status, 0);
    EXPECT_EQ(out.size(), text.size()) << "said before the tool stopped";
}

// A wait of 300 ms waits 300 ms and costs next to no processor time: it
// sleeps in poll, it does not spin (a wait polled in microseconds would
// busy a core).
TEST(Waits, AWaitSleepsItsTimeAndSpinsNot)
{
    EXPECT_EQ(in_child([] {
                  tavo::install_signal_rule();
                  timespec cpu0{}, cpu1{};
                  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu0);
                  const auto at = tavo::Clock::now();
                  const tavo::Woke woke = tavo::wait_for(nullptr, 0, at + std::chrono::milliseconds(300));
                  const auto took = tavo::Clock::now() - at;
                  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu1);
                  const double cpu_ms = (cpu1.tv_sec - cpu0.tv_sec) * 1e3 + (cpu1.tv_nsec - cpu0.tv_nsec) / 1e6;
                  if (woke != tavo::Woke::TimeUp)
                      return 1;
                  if (took < std::chrono::milliseconds(300))
                      return 2;
                  return cpu_ms < 50 ? 0 : 3;
              }),
              0);
}

} // namespace
