// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
// What the tool tests share: the tool and module under test, the camera's
// log, a virtual camera on a linked pseudo-terminal, a port set far from the
// module's settings, and tmux for the programs that draw on a terminal.
#pragma once

#include <memory>
#include <sstream>
#include <string>
#include <sys/types.h>
#include <termios.h>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "process.h"
#include "support/frame_decoder.h"

namespace tooltest {

inline const std::string kTool = TAVO_PTZ_PATH;
inline const std::string kModule = TAVO_MODULE_PATH;

// The tool with the module under test, then args.
std::vector<std::string> tool(const std::vector<std::string> &args);

void pause_ms(int ms);

// How long an ending the tool makes at once (on a signal, nothing left to
// wait for) may take, seen from the test: its stop, its give-back and its
// exit; under the 2 s a server thread that only looks up now and then
// would take. The sanitized build checks memory, not time: among thirty
// sanitized processes starting and ending at once (their shadow memory
// mapped and unmapped, their heaps checked for leaks) an ending that takes
// 40 ms alone took 1.7 s. There the bound only keeps a test from waiting
// out a hold; the native and the armhf builds hold the one above.
#ifdef TAVO_TESTS_SANITIZED
inline constexpr int kAtOnceMs = 3000;
#else
inline constexpr int kAtOnceMs = 1000;
#endif

// argv run as a user other than root, with no groups, under a resource
// limit as prlimit takes it ("--nproc=3"), or none when limit is empty. The
// user is one that runs nothing else (a uid of this test process's own), so
// a limit on the user's processes counts the tool's alone. Only root can
// switch; as_other_user_possible() says whether this test can.
bool as_other_user_possible();
uid_t other_user();
std::vector<std::string> as_other_user(const std::vector<std::string> &argv, const std::string &limit = "");

// That the port at fd has no exclusive hold (TIOCEXCL). qemu-arm does not
// pass the query on: there it always holds, and only the lock is checked.
::testing::AssertionResult not_exclusive(int fd);

// How often what occurs in text; count_lines counts the newlines.
size_t count(const std::string &text, const std::string &what);
int count_lines(const std::string &text);

// Frames as the camera's log spells them, "01 00 18 02 03 18".
std::vector<std::string> hex(const std::vector<tavo::FrameBytes> &frames);
// The five frames of a full stop for a camera at address, in order.
std::vector<std::string> stop_frames(int address);
// A preset recalled on the camera at address: its drive and lens halted,
// then the recall.
std::vector<std::string> preset_go_frames(int address, int preset);
// Frames back to back, as they go on a line.
std::vector<uint8_t> line_bytes(const std::vector<tavo::FrameBytes> &frames);
// Bytes onto a camera's line, the way a host's would arrive.
void put_on_line(const std::string &port, const std::vector<uint8_t> &bytes);

// Each line of text parsed as J: nlohmann::json, or ordered_json to keep
// the keys in the order they were written.
template <typename J>
std::vector<J> json_lines(const std::string &text)
{
    std::vector<J> out;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        out.push_back(J::parse(line));
    return out;
}
// An object's keys, in order.
std::vector<std::string> keys_of(const nlohmann::ordered_json &object);
// The camera's (or the sniffer's) JSON Lines log: its whole records, also
// while the camera still writes.
std::vector<nlohmann::json> read_camera_log(const std::string &path);
// The bytes of every line of a log; of its valid frames only.
std::vector<std::string> logged_bytes(const std::vector<nlohmann::json> &log);
std::vector<std::string> valid_frames(const std::vector<nlohmann::json> &log);

bool exists(const std::string &path); // anything at path, a dangling link too

// The state letter of a process in /proc/PID/stat ('T' while stopped, '?'
// when there is none); whether it gets to state within timeout_ms.
char process_state(pid_t pid);
bool reaches_state(pid_t pid, char state, int timeout_ms = 3000);
std::string link_target(const std::string &path);

// A virtual camera on a new pseudo-terminal linked at port(), logging to log().
class LinkedCamera : public ::testing::Test {
protected:
    // Started with extra options; pty_ is its terminal, banner_ its first line.
    std::unique_ptr<Child> start_camera(const std::vector<std::string> &extra = {});
    std::string port() const { return scratch_ / "camera"; }
    std::string log() const { return scratch_ / "camera.jsonl"; }

    ScratchDir scratch_;
    std::string pty_, banner_;
};

// A virtual camera at address 1, started for each test.
class CameraAtOne : public LinkedCamera {
protected:
    void SetUp() override { camera_ = start_camera(); }
    void TearDown() override;
    // Ends the camera the way a person does and returns its log: every frame
    // it heard, any address. camera_out_ then holds what it printed.
    std::vector<nlohmann::json> camera_log();
    // The frames of camera_log(), each of which must be valid.
    std::vector<std::string> frames();

    std::unique_ptr<Child> camera_;
    std::string camera_out_;
};

// A pipe of the test's own, both ends closed with it; a failure to make it
// is a test failure. flags as pipe2 takes them (O_CLOEXEC always).
class Pipe {
public:
    explicit Pipe(int flags = 0);
    ~Pipe();
    Pipe(const Pipe &) = delete;
    Pipe &operator=(const Pipe &) = delete;
    int read_end() const { return ends_[0]; }
    int write_end() const { return ends_[1]; }
    void close_write_end(); // the far end goes away

private:
    int ends_[2] = {-1, -1};
};

// A pseudo-terminal pair of the test's own, both ends closed with it; a
// failure to make it is a test failure.
class TerminalPair {
public:
    TerminalPair();
    ~TerminalPair();
    TerminalPair(const TerminalPair &) = delete;
    TerminalPair &operator=(const TerminalPair &) = delete;
    int master() const { return master_; }
    int slave() const { return slave_; }

private:
    int master_ = -1, slave_ = -1;
};

// A pseudo-terminal standing in for a port, first set far from the module's
// settings (19200 baud, 7 data bits with parity, canonical with echo and
// signals, a non-raw VMIN/VTIME), so that a test can tell whether the tool
// gave it back as found. Neither end is inherited by the tool.
class PortFarFromModule {
public:
    PortFarFromModule(); // a failure is a test failure; ready() then is false
    ~PortFarFromModule();
    PortFarFromModule(const PortFarFromModule &) = delete;
    PortFarFromModule &operator=(const PortFarFromModule &) = delete;

    bool ready() const { return ready_; }
    // The settings as found and no hold left on the port, nor its lock file.
    ::testing::AssertionResult as_found() const;
    // Where other programs look for the port's lock file: /var/lock/LCK..pts_N.
    std::string lock_file() const;
    void close_wire(); // the far end goes away

    int wire = -1; // the far end, where a recorder's UART or a camera is
    int line = -1; // the port's side
    std::string path;
    termios found{};

private:
    bool ready_ = false;
};

// A tmux server of the test's own, for programs that draw on a terminal.
class Tmux {
public:
    explicit Tmux(const std::string &name); // the server's socket, made unique
    ~Tmux();                                // kills the server
    Tmux(const Tmux &) = delete;
    Tmux &operator=(const Tmux &) = delete;

    // A detached window named window, cols x rows, running command with TERM=xterm.
    ::testing::AssertionResult start(const std::string &window, int cols, int rows, const std::string &command);
    Result run(std::vector<std::string> args) const;
    ::testing::AssertionResult keys(const std::string &window, const std::vector<std::string> &keys) const;
    std::string screen(const std::string &window) const;
    // Waits up to five seconds for the screen to show what; the screen then.
    std::string wait_for(const std::string &window, const std::string &what) const;
    // The program the window's shell runs (its first child), or -1.
    int program_pid(const std::string &window) const;

private:
    std::string socket_;
};

// The joystick on port at address 1 in the tmux window "joystick", its screen up.
::testing::AssertionResult start_joystick(Tmux &tmux, const std::string &port);

} // namespace tooltest
