// Running the bench tool as a child process, as a person would from a shell.
#pragma once

#include <string>
#include <vector>

namespace testproc {

struct Result {
    int status = -1; // exit status, or 128 + signal
    std::string out, err;
};

// Runs argv to completion, feeding input on stdin.
Result run(const std::vector<std::string> &argv, const std::string &input = "", int timeout_ms = 20000);

// A long-running child: its stdout can be read line by line while it runs.
class Background {
public:
    explicit Background(const std::vector<std::string> &argv);
    ~Background();
    Background(const Background &) = delete;
    Background &operator=(const Background &) = delete;

    // The next line of stdout, or "" after timeout_ms.
    std::string read_line(int timeout_ms = 5000);
    // Sends sig and waits; what it printed after the last read_line.
    Result stop(int sig);

private:
    int pid_ = -1;
    int out_ = -1;
    std::string buffered_;
};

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

} // namespace testproc
