// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
// Running the bench tool as a child process, as a person would from a shell.
#pragma once

#include <string>
#include <sys/resource.h>
#include <sys/types.h>
#include <vector>

namespace tooltest {

struct Result {
    int status = -1; // exit status, or 128 + signal
    std::string out, err;
};

// A child with its own stdin, stdout and stderr, fed and read while it runs,
// the way a shell pipeline or a Python program drives the tool. It runs in a
// process group of its own, which the destructor ends whole, and the kernel
// ends it should the test process die first.
class Child {
public:
    // Its standard descriptors: each one given, or -1 for a pipe of the
    // Child's own, fed and read as below. A descriptor given stays the
    // caller's.
    struct Descriptors {
        int in = -1, out = -1, err = -1;
    };
    Child(const std::vector<std::string> &argv, Descriptors given);
    explicit Child(const std::vector<std::string> &argv) : Child(argv, Descriptors()) {}
    ~Child(); // kills its process group if it still runs
    Child(const Child &) = delete;
    Child &operator=(const Child &) = delete;

    // Writes text to its stdin; a short write is a test failure when the
    // child must take it all.
    void feed(const std::string &text, bool must_take = true);
    void close_input();
    // Reads stdout until it holds needle; false after timeout_ms.
    bool wait_for(const std::string &needle, int timeout_ms = 5000);
    // Reads what it prints, on both outputs, for about timeout_ms.
    void read_for(int timeout_ms);
    // The next line of stdout after the last one taken, or "" after timeout_ms.
    std::string read_line(int timeout_ms = 5000);
    void signal(int sig);
    pid_t pid() const { return pid_; } // -1 once it has been waited for
    // Closes its input and waits for the exit: the status, or -1 when it had
    // not ended after timeout_ms; what it used, when usage is given.
    int wait(int timeout_ms = 10000, rusage *usage = nullptr);
    // Sends sig and waits: the status, what it printed on stdout after the
    // last line taken by read_line, and all of stderr.
    Result stop(int sig);

    std::string out, err; // everything read so far

private:
    // Reads what is there; false once both outputs are closed.
    bool pump(int timeout_ms);
    pid_t pid_ = -1;
    pid_t group_ = -1; // its process group, ended whole at the end
    int in_ = -1, out_ = -1, err_ = -1;
    size_t taken_ = 0; // of out, by read_line
};

// Runs argv to completion, feeding input on stdin (which it may leave
// unread); killed after timeout_ms, with status -1.
Result run(const std::vector<std::string> &argv, const std::string &input = "", int timeout_ms = 20000);

// A scratch directory under /tmp, removed with everything in it.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir &) = delete;
    ScratchDir &operator=(const ScratchDir &) = delete;
    const std::string &path() const { return path_; }
    std::string operator/(const std::string &name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

} // namespace tooltest
