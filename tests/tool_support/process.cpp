// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
#include "process.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <sys/prctl.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

extern char **environ;

namespace tooltest {
namespace {

using Clock = std::chrono::steady_clock;

int decode_status(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

} // namespace

Child::Child(const std::vector<std::string> &argv, Descriptors given)
{
    // Each end the child gets, and the one this side keeps (-1: none).
    int in[2] = {given.in, -1}, to[2] = {-1, given.out}, er[2] = {-1, given.err};
    if ((given.in < 0 && pipe2(in, O_CLOEXEC) != 0) || (given.out < 0 && pipe2(to, O_CLOEXEC) != 0) ||
        (given.err < 0 && pipe2(er, O_CLOEXEC) != 0)) {
        ADD_FAILURE() << "no pipes for " << argv.at(0);
        return;
    }
    std::vector<char *> args;
    for (const std::string &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ == 0) {
        // Its own process group, ended whole by the destructor; and ended by
        // the kernel should the test itself be killed (a time-out), so no
        // camera or tool outlives a failed test. Async-signal-safe calls only.
        setpgid(0, 0);
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent)
            _exit(127);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        dup2(in[0], 0);
        dup2(to[1], 1);
        dup2(er[1], 2);
        execve(args[0], args.data(), environ);
        _exit(127);
    }
    if (pid_ < 0) {
        ADD_FAILURE() << "cannot start " << argv.at(0);
        pid_ = -1;
    } else {
        setpgid(pid_, pid_); // as the child does, whichever runs first
        group_ = pid_;
    }
    // The child's ends of the pipes this side made; the given ones stay.
    if (given.in < 0)
        close(in[0]);
    if (given.out < 0)
        close(to[1]);
    if (given.err < 0)
        close(er[1]);
    in_ = in[1];
    out_ = to[0];
    err_ = er[0];
    for (const int fd : {out_, err_})
        if (fd >= 0)
            fcntl(fd, F_SETFL, O_NONBLOCK);
}

Child::~Child()
{
    // What it started in its group goes too, even once it has ended itself.
    if (group_ > 0)
        kill(-group_, SIGKILL);
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    for (int fd : {in_, out_, err_})
        if (fd >= 0)
            close(fd);
}

void Child::feed(const std::string &text, bool must_take)
{
    if (in_ >= 0 && write(in_, text.data(), text.size()) != static_cast<ssize_t>(text.size()) && must_take)
        ADD_FAILURE() << "could not feed the tool";
}

void Child::close_input()
{
    if (in_ >= 0)
        close(in_);
    in_ = -1;
}

bool Child::wait_for(const std::string &needle, int timeout_ms)
{
    const auto until = Clock::now() + std::chrono::milliseconds(timeout_ms);
    while (out.find(needle) == std::string::npos)
        if (Clock::now() > until || !pump(50))
            return out.find(needle) != std::string::npos;
    return true;
}

void Child::read_for(int timeout_ms)
{
    const auto until = Clock::now() + std::chrono::milliseconds(timeout_ms);
    while (Clock::now() < until && pump(10)) {
    }
}

std::string Child::read_line(int timeout_ms)
{
    const auto until = Clock::now() + std::chrono::milliseconds(timeout_ms);
    size_t nl;
    while ((nl = out.find('\n', taken_)) == std::string::npos)
        if (Clock::now() > until || !pump(50))
            return "";
    std::string line = out.substr(taken_, nl - taken_);
    taken_ = nl + 1;
    return line;
}

void Child::signal(int sig)
{
    if (pid_ > 0)
        kill(pid_, sig);
}

int Child::wait(int timeout_ms, rusage *usage)
{
    close_input();
    const auto until = Clock::now() + std::chrono::milliseconds(timeout_ms);
    while (pid_ > 0 && Clock::now() < until) {
        if (out_ >= 0 || err_ >= 0)
            pump(20);
        else
            usleep(20000);
        int status = 0;
        if (wait4(pid_, &status, WNOHANG, usage) == pid_) {
            pid_ = -1;
            while (pump(0)) {
            }
            return decode_status(status);
        }
    }
    return -1;
}

Result Child::stop(int sig)
{
    Result r;
    signal(sig);
    r.status = wait();
    r.out = out.substr(taken_);
    r.err = err;
    return r;
}

bool Child::pump(int timeout_ms)
{
    pollfd p[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
    if (out_ < 0 && err_ < 0)
        return false;
    poll(p, 2, timeout_ms);
    bool open = false;
    for (int i = 0; i < 2; ++i) {
        char buf[4096];
        const ssize_t n = p[i].fd < 0 ? 0 : read(p[i].fd, buf, sizeof buf);
        if (n > 0)
            (i == 0 ? out : err).append(buf, static_cast<size_t>(n));
        open = open || n != 0;
    }
    return open;
}

Result run(const std::vector<std::string> &argv, const std::string &input, int timeout_ms)
{
    Child child(argv);
    if (!input.empty())
        child.feed(input, false); // the child may not read its input; that is its business
    Result r;
    r.status = child.wait(timeout_ms);
    r.out = child.out;
    r.err = child.err;
    return r;
}

ScratchDir::ScratchDir()
{
    char dir[] = "/tmp/tavo-test-XXXXXX";
    if (mkdtemp(dir) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    path_ = dir;
}

ScratchDir::~ScratchDir()
{
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

} // namespace tooltest
