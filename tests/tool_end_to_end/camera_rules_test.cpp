// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
// The virtual camera's ends, as a person ends it: a partial frame before
// Ctrl-C is skipped, what the line holds at Ctrl-C is still decoded, and no
// status area (and no escape codes) where the terminal cannot hold one.
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "ptz/camera/status_area.h"
#include "ptz/camera/virtual_camera.h"
#include "support/frame_decoder.h"
#include "tool_test_support.h"

extern char **environ;

namespace {

using namespace tooltest;
using tavo::make_frame;


TEST_F(LinkedCamera, APartialFrameBeforeCtrlCIsSkipped)
{
    auto camera = start_camera();
    put_on_line(port(), line_bytes({make_frame(1, 0x25, 1, 0)}));
    put_on_line(port(), {0x01, 0x00, 0x25, 0x01});
    const Result r = camera->stop(SIGINT);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("01 00 25 01  skipped 4 bytes\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("1 valid frame, 0 for other addresses, 4 bytes skipped"), std::string::npos) << r.out;
    const auto log = read_camera_log(this->log());
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1].at("bytes"), "01 00 25 01");
    EXPECT_EQ(log[1].at("skipped"), 4);
}

TEST_F(LinkedCamera, WhatTheLineHoldsAtCtrlCIsStillDecoded)
{
    // At line rate fifteen frames take about 94 ms to be taken off the line:
    // Ctrl-C comes sooner, and the rest is read at the end all the same. It
    // comes once the camera has its first frame: the kernel hands what is
    // written to a pseudo-terminal to its other side a moment later, and
    // what has not arrived is not on the line yet.
    auto camera = start_camera({"--line-rate"});
    std::vector<tavo::FrameBytes> burst;
    for (int i = 0; i < 15; ++i)
        burst.push_back(make_frame(1, 0x1D, 0, i));
    put_on_line(port(), line_bytes(burst));
    for (int i = 0; i < 2000 && read_camera_log(log()).empty(); ++i)
        pause_ms(1);
    const Result r = camera->stop(SIGINT);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(logged_bytes(read_camera_log(log())), hex(burst)) << r.out;
}

// A program on a pseudo-terminal of its own, 24 rows of 80 columns, with TERM
// as given (unset for nullptr): everything it writes there, raw.
class OnTerminal {
public:
    OnTerminal(const std::vector<std::string> &argv, const char *term)
    {
        // Made before the fork: the child only calls execve.
        std::vector<std::string> env;
        for (char **e = environ; *e != nullptr; ++e)
            if (std::strncmp(*e, "TERM=", 5) != 0)
                env.emplace_back(*e);
        if (term != nullptr)
            env.push_back(std::string("TERM=") + term);
        std::vector<char *> envp, args;
        for (std::string &e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        std::vector<std::string> argv_copy = argv;
        for (std::string &a : argv_copy)
            args.push_back(a.data());
        args.push_back(nullptr);
        winsize size{};
        size.ws_row = 24;
        size.ws_col = 80;
        pid_ = forkpty(&master_, nullptr, nullptr, &size);
        if (pid_ == 0) {
            execve(args[0], args.data(), envp.data());
            _exit(127);
        }
        if (pid_ < 0)
            ADD_FAILURE() << "forkpty: " << strerror(errno);
    }
    ~OnTerminal()
    {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (master_ >= 0)
            close(master_);
    }
    OnTerminal(const OnTerminal &) = delete;
    OnTerminal &operator=(const OnTerminal &) = delete;

    bool wait_for(const std::string &needle, int timeout_ms = 5000)
    {
        for (int waited = 0; out.find(needle) == std::string::npos; waited += 20)
            if (waited > timeout_ms || !pump(20))
                return out.find(needle) != std::string::npos;
        return true;
    }
    // Sends sig, reads to the end and waits: the exit status.
    int stop(int sig)
    {
        kill(pid_, sig);
        while (pump(5000)) {
        }
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    std::string out;

private:
    // Reads what is there; false once the terminal is closed at the far end.
    bool pump(int timeout_ms)
    {
        pollfd p{master_, POLLIN, 0};
        if (poll(&p, 1, timeout_ms) == 0)
            return true;
        char buf[4096];
        const ssize_t n = read(master_, buf, sizeof buf);
        if (n > 0)
            out.append(buf, static_cast<size_t>(n));
        return n > 0;
    }

    pid_t pid_ = -1;
    int master_ = -1;
};


TEST_F(LinkedCamera, NoStatusAreaAndNoEscapeCodesWhereTheTerminalCannotHoldOne)
{
    struct Case {
        const char *term;
        bool area;
    };
    const Case cases[] = {{"dumb", false}, {"", false}, {nullptr, false}, {"xterm", true}};
    for (const Case &c : cases) {
        const std::string shown = c.term == nullptr ? "unset" : '"' + std::string(c.term) + '"';
        unlink(port().c_str());
        OnTerminal camera(tool({"camera", "--link", port()}), c.term);
        ASSERT_TRUE(camera.wait_for("Ctrl-C ends it")) << "TERM " << shown << ":\n" << camera.out;
        put_on_line(port(), line_bytes({make_frame(1, 0x18, 3, 4)}));
        EXPECT_TRUE(camera.wait_for("drive pan right, speed code 4")) << camera.out;
        // The area is drawn as soon as a frame is heard; give it a redraw.
        pause_ms(300);
        EXPECT_EQ(camera.stop(SIGINT), 0) << "TERM " << shown;
        EXPECT_EQ(camera.out.find('\033') != std::string::npos, c.area) << "TERM " << shown << ":\n" << camera.out;
        EXPECT_EQ(camera.out.find("camera 1: pan right") != std::string::npos, c.area) << "TERM " << shown;
    }
    // The rule itself: a terminal, with TERM set and not dumb.
    const TerminalPair terminal;
    const int slave = terminal.slave();
    const Pipe not_a_terminal;
    EXPECT_TRUE(tavo::StatusArea::wanted(slave, "xterm"));
    EXPECT_TRUE(tavo::StatusArea::wanted(slave, "vt100"));
    EXPECT_FALSE(tavo::StatusArea::wanted(slave, "dumb"));
    EXPECT_FALSE(tavo::StatusArea::wanted(slave, ""));
    EXPECT_FALSE(tavo::StatusArea::wanted(slave, nullptr));
    EXPECT_FALSE(tavo::StatusArea::wanted(not_a_terminal.write_end(), "xterm"));
}

} // namespace
