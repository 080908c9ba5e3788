// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
// No camera left moving in silence, and no hang, by construction: every
// signal that would end the tool ends its session with the stop; a crash
// gives the port back; the module's messages are caught without the
// filesystem; a line that takes nothing ends the session within its
// deadline; a module that answers what the protocol does not have fails the
// run; output that cannot be written fails every subcommand; job control
// around the end; and --module names a file, never a search.
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <libgen.h>
#include <fstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "ptz/base/process/signal_rule.h"
#include "support/frame_decoder.h"
#include "tool_test_support.h"

namespace {

using namespace tooltest;
using tavo::hex_bytes;
using tavo::make_frame;
using Clock = std::chrono::steady_clock;

const std::string kWrongModule = TAVO_WRONG_MODULE_PATH;

// Whether a signal's default action ends a process. POSIX's table: these
// are ignored or stop it, every other one ends it.
bool ends_by_default(int sig)
{
    for (const int other : {SIGCHLD, SIGCONT, SIGURG, SIGWINCH, SIGSTOP, SIGTSTP, SIGTTIN, SIGTTOU})
        if (sig == other)
            return false;
    return true;
}

std::vector<std::string> drive_left_then_stop()
{
    std::vector<std::string> frames = {hex_bytes(make_frame(1, 0x18, 2, 3))};
    for (const std::string &f : stop_frames(1))
        frames.push_back(f);
    return frames;
}

std::vector<std::string> shell(const std::string &command) { return {"/bin/sh", "-c", command}; }

std::string tool_command(const std::string &module, const std::string &args)
{
    return kTool + " --module " + module + " " + args;
}


// Every signal but the two no program can catch and the two the C library
// keeps for its threads, SIGSEGV and SIGRTMIN (the kind the tool's own
// deadline uses) among them, sent from outside: the stop, then 128 + the
// signal.
TEST_F(CameraAtOne, EverySignalThatWouldEndTheToolEndsTheSessionWithTheStop)
{
    std::vector<int> signals;
#ifdef TAVO_TESTS_EMULATED
    // qemu-arm keeps the host's two highest real-time signals for itself:
    // they never reach the program it runs (the native suite sends them).
    const int highest = SIGRTMAX - 2;
#else
    const int highest = SIGRTMAX;
#endif
    for (int sig = 1; sig <= highest; ++sig)
        if (ends_by_default(sig) && sig != SIGKILL && (sig <= SIGSYS || sig >= SIGRTMIN))
            signals.push_back(sig);
    ASSERT_GE(signals.size(), 50u);
    std::vector<std::string> want;
    for (const int sig : signals) {
        const std::string name = tavo::signal_name(sig);
        Child child(tool({"send", "--port", port(), "--address", "1", "move", "left", "--for", "20s"}));
        ASSERT_TRUE(child.wait_for("ptz_set_move(0x0001) = 1")) << name << "\n" << child.out << child.err;
#ifdef TAVO_TESTS_EMULATED
        // This test runs under the same emulator as the tool, which numbers
        // the real-time signals its own way: sent in the program's numbering.
        child.signal(sig);
#else
        // Sent from another process, as a stray signal comes (and past a
        // valgrind that runs this test, which keeps SIGRTMAX for itself).
        ASSERT_EQ(run({"/bin/kill", "-" + std::to_string(sig), std::to_string(child.pid())}).status, 0) << name;
#endif
        EXPECT_EQ(child.wait(5000), 128 + sig) << name << "\n" << child.out << child.err;
        EXPECT_NE(child.out.find("ptz_set_move(0x0000) = 1"), std::string::npos) << name << "\n" << child.out;
        EXPECT_EQ(child.err.find("could not go out"), std::string::npos) << name << "\n" << child.err;
        for (const std::string &f : drive_left_then_stop())
            want.push_back(f);
    }
    EXPECT_EQ(frames(), want);
}

// The signals whose default action ends nothing (a resized terminal, a
// child gone, urgent data, a continue) end nothing here either: the wait
// goes on and the script's own stop is made.
TEST_F(CameraAtOne, SignalsThatEndNothingLeaveTheSessionAlone)
{
    Child child(tool({"send", "--port", port(), "--address", "1", "move", "left", "wait", "1s", "stop"}));
    ASSERT_TRUE(child.wait_for("wait 1000 ms")) << child.out << child.err;
    for (const int sig : {SIGWINCH, SIGCHLD, SIGURG, SIGCONT})
        child.signal(sig);
    EXPECT_EQ(child.wait(5000), 0) << child.out << child.err;
    EXPECT_NE(child.out.find("wait 1000 ms\n> stop\nptz_set_move(0x0000) = 1\n"), std::string::npos) << child.out;
    EXPECT_EQ(frames(), drive_left_then_stop());
}

// A virtual camera ended by a signal outside the usual few ends as it does
// on Ctrl-C: its link goes, so the next camera --link finds the path free.
TEST(CameraEnds, AVirtualCameraEndedByAnySignalTakesItsLinkAway)
{
    ScratchDir dir;
    const std::string link = dir / "camera";
    for (const int sig : {SIGXFSZ, SIGVTALRM, SIGRTMIN + 3}) {
        Child camera(tool({"camera", "--link", link, "--log", dir / ("log" + std::to_string(sig))}));
        ASSERT_FALSE(camera.read_line().empty()) << camera.err;
        ASSERT_TRUE(exists(link));
        camera.signal(sig);
        EXPECT_EQ(camera.wait(5000), 128 + sig) << tavo::signal_name(sig) << "\n" << camera.err;
        EXPECT_FALSE(exists(link)) << tavo::signal_name(sig);
    }
}

// A fault the kernel raises inside the tool (here the module's, on a
// recall): the port is given back as found, the camera the session set
// moving is named, and the signal ends the tool.
TEST(LastResort, ACrashGivesThePortBackAndNamesTheCamerasThatMayBeMoving)
{
    PortFarFromModule far;
    ASSERT_TRUE(far.ready());
    // The crash in the session's first call that may move the camera: named
    // all the same, as the camera that call was for.
    // So is a camera the session had left still before that call.
    for (const std::vector<std::string> &before : {std::vector<std::string>{}, std::vector<std::string>{"stop"}}) {
        std::vector<std::string> args = {kTool, "--module", kWrongModule, "send", "--port", far.path, "--address", "1"};
        args.insert(args.end(), before.begin(), before.end());
        args.insert(args.end(), {"preset", "go", "1"});
        const Result r = run(args);
        EXPECT_EQ(r.status, 128 + SIGSEGV) << r.out << r.err;
        EXPECT_NE(r.err.find("tavo-ptz: ended by SIGSEGV: camera 1 may still be moving\n"), std::string::npos) << r.err;
        EXPECT_TRUE(far.as_found());
    }
}

// A module that ends the process itself, or never returns from a call: the
// port is given back, it is said, and the status is 1, also on a signal.
TEST(LastResort, AModuleThatEndsTheToolOrNeverReturnsIsNoSuccess)
{
    struct Case {
        const char *speed;
        int signal; // sent while it is stuck, or 0
        const char *says;
    };
    for (const Case &c : {Case{"99", 0, "ended before its session gave the port back"},
                          Case{"97", 0, "ended before its session gave the port back"}, // quick_exit
                          Case{"98", 0, "the module has not returned from a call"},
                          Case{"98", SIGTERM, "the module has not returned from a call"},
                          Case{"94", SIGTERM, "the module has not returned from a call"}}) { // every signal blocked
        PortFarFromModule far;
        ASSERT_TRUE(far.ready());
        Child child({kTool, "--module", kWrongModule, "send", "--port", far.path, "--address", "1", "move", "left",
                     "speed", c.speed});
        if (c.signal != 0) {
            ASSERT_TRUE(child.wait_for(std::string("> speed ") + c.speed)) << child.err;
            pause_ms(100);
            child.signal(c.signal);
        }
        EXPECT_EQ(child.wait(5000), 1) << c.speed << "\n" << child.out << child.err;
        EXPECT_NE(child.err.find(std::string("tavo-ptz: ") + c.says), std::string::npos) << child.err;
        EXPECT_NE(child.err.find("camera 1 may still be moving"), std::string::npos) << child.err;
        EXPECT_TRUE(far.as_found()) << c.speed;
    }
}

// A module that throws out of a call fails it: the run fails, and the camera
// the call was for gets the stop. One that changes the line's settings in a
// call has them put back with the rest.
TEST(WrongModule, AModuleThatThrowsOrChangesTheLineIsCaughtOut)
{
    PortFarFromModule far;
    ASSERT_TRUE(far.ready());
    Result r = run({kTool, "--module", kWrongModule, "send", "--port", far.path, "--address", "1", "speed", "96"});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.err.find("the module threw an exception out of the call"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("> stop at the end: a call for camera 1 failed\nptz_set_move(0x0000) = 1\n"), std::string::npos)
        << r.out;
    EXPECT_TRUE(far.as_found());
    r = run({kTool, "--module", kWrongModule, "send", "--port", far.path, "--address", "1", "speed", "95"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(far.as_found()) << "the module's settings were left";
}

// A module that closes standard error in a call, where a failure it reports
// would have gone: no success, what it said before it closed it is its own,
// and the tool's own messages are still said; with the tool started without
// standard error, the trace says the same.
TEST(WrongModule, AModuleThatClosesStandardErrorInACallFailsIt)
{
    const std::string lost = "tavo-ptz: the module's messages could not be caught (its standard error was closed or "
                             "replaced in the call)";
    struct Case {
        const char *speed;
        std::vector<std::string> module_lines; // as the trace shows what the call said
    };
    const Case cases[] = {
        {"93", {lost}},
        {"92", {"wrong module: Input/output error", lost}},
    };
    for (const Case &c : cases) {
        for (const std::string closing : {"", " 2>&-"}) {
            PortFarFromModule far;
            ASSERT_TRUE(far.ready());
            const Result r = run(
                shell("exec " + tool_command(kWrongModule, "send --port " + far.path + " --address 1 speed ") + c.speed + closing));
            EXPECT_EQ(r.status, 1) << c.speed << closing << "\n" << r.out << r.err;
            std::string trace = std::string("> speed ") + c.speed + "\nptz_set_speed(" + c.speed + ") = 0\n";
            for (const std::string &line : c.module_lines)
                trace += "  module: " + line + "\n";
            EXPECT_NE(r.out.find(trace + "> stop at the end"), std::string::npos) << c.speed << closing << "\n" << r.out;
            if (closing.empty()) {
                const std::string said = std::string("tavo-ptz: speed ") + c.speed + ": ptz_set_speed(" + c.speed + ") = 0: ";
                EXPECT_NE(r.err.find(said + c.module_lines.front()), std::string::npos) << r.err;
                EXPECT_NE(r.err.find(said + lost), std::string::npos) << r.err;
            } else {
                EXPECT_EQ(r.err, "");
            }
            EXPECT_TRUE(far.as_found());
        }
    }
}

// The demo holds each call's answer to the protocol too, not its frames
// alone: the wrong module's first answer fails it, and the demo, run to its
// end, says so and exits 1.
TEST(WrongModule, TheDemoChecksAnswersAsWellAsFrames)
{
    const Result r = run({kTool, "--module", kWrongModule, "demo"});
    EXPECT_NE(r.out.find("  MISMATCH: ptz_set_move(0x0001) = 1, where the protocol has -1\n"), std::string::npos)
        << r.out.substr(0, 2000);
    EXPECT_NE(r.out.find("\n1 request(s) failed their check (see above)\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("all requests put the expected frames"), std::string::npos) << r.out;
    EXPECT_EQ(r.status, 1) << r.err;
}

// A module that answers what the protocol does not have: the run fails, the
// answer is named, and the camera gets the stop at the end.
TEST(WrongModule, AnAnswerTheProtocolDoesNotHaveFailsTheRun)
{
    PortFarFromModule far;
    ASSERT_TRUE(far.ready());
    const Result r = run({kTool, "--module", kWrongModule, "send", "--port", far.path, "--address", "1", "zoom", "in"});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.err.find("tavo-ptz: zoom in: ptz_set_control(0x0010) = 7, where the protocol has 1: the camera may be "
                         "doing anything\n"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.out.find("> stop at the end: a call for camera 1 failed\nptz_set_move(0x0000) = 1\n"), std::string::npos)
        << r.out;
    EXPECT_TRUE(far.as_found());

    // A line refused as well: bad input is the status (2), the stop made all the same.
    const Result both =
        run({kTool, "--module", kWrongModule, "run", "--port", far.path, "--address", "1", "-"}, "fly\nzoom in\n");
    EXPECT_EQ(both.status, 2) << both.out << both.err;
    EXPECT_NE(both.out.find("> stop at the end: a call for camera 1 failed\nptz_set_move(0x0000) = 1\n"),
              std::string::npos)
        << both.out;
    EXPECT_TRUE(far.as_found());
}

// The module's messages are caught in memory: with /tmp read-only (a private
// mount namespace), a stop written to a line that has gone away is still a
// failure, said with the camera that may still be moving. /tmp is bound
// read-only onto itself, not hidden: the tree under test may lie there.
TEST(Capture, AReadOnlyTemporaryDirectoryChangesNothing)
{
    if (geteuid() != 0 || run(shell("exec /usr/bin/unshare -m true")).status != 0)
        GTEST_SKIP() << "a private mount namespace needs root and unshare";
    PortFarFromModule far;
    ASSERT_TRUE(far.ready());
    Child unshared({"/usr/bin/unshare", "-m", "/bin/sh", "-c",
                    "mount --bind /tmp /tmp && mount -o remount,bind,ro /tmp && TMPDIR=/tmp exec " +
                        tool_command(kModule, "run --port " + far.path + " --address 1 -")});
    unshared.feed("move left\n");
    ASSERT_TRUE(unshared.wait_for("ptz_set_move(0x0001) = 1")) << unshared.out << unshared.err;
    far.close_wire(); // every write on the line now fails
    unshared.feed("move right\n");
    EXPECT_EQ(unshared.wait(5000), 1) << unshared.out << unshared.err;
    EXPECT_NE(unshared.err.find("move right: ptz_set_move(0x0002) = 1: write: " + std::string(strerror(EIO))),
              std::string::npos)
        << unshared.err;
    EXPECT_NE(unshared.err.find("tavo-ptz: camera 1 may still be moving"), std::string::npos) << unshared.err;
}

// However few descriptors the tool is given, nothing goes out unwatched: it
// refuses before any frame (saying so, not 0), or runs whole. At some limit
// the capture itself cannot be had: that is said, with status 1.
TEST_F(CameraAtOne, WhenDescriptorsRunOutNothingIsSentUnwatched)
{
#if defined(TAVO_TESTS_EMULATED)
    GTEST_SKIP() << "the emulator's launcher needs descriptors of its own below where the tool's would run out";
#elif defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizers' own runtime needs descriptors below where the tool's would run out";
#endif
    bool capture_refused = false;
    std::vector<std::string> want;
    for (int limit = 3; limit <= 24; ++limit) {
        const Result r = run(shell("ulimit -n " + std::to_string(limit) + " && exec " +
                                   tool_command(kModule, "send --port " + port() + " --address 1 move left")));
        const bool whole = r.status == 0;
        if (whole) {
            for (const std::string &f : drive_left_then_stop())
                want.push_back(f);
            EXPECT_NE(r.out.find("ptz_set_move(0x0000) = 1"), std::string::npos) << limit << "\n" << r.out;
        } else {
            EXPECT_NE(r.status, -1) << limit << ": it hung";
            EXPECT_EQ(r.out.find("ptz_set_move"), std::string::npos) << limit << ": a call after a refusal\n" << r.out;
        }
        if (r.err.find("cannot catch the module's messages") != std::string::npos) {
            capture_refused = true;
            EXPECT_EQ(r.status, 1) << limit << "\n" << r.err;
        }
    }
    EXPECT_TRUE(capture_refused) << "no limit left the capture without a descriptor";
    EXPECT_EQ(frames(), want);
}

// A line whose output is held (flow control, as tcflow(TCOOFF) does) at the
// end of the requests, or in the middle: the session ends within the line's
// deadline, names the camera that may still be moving, and gives the port
// back as found.
TEST(Deadline, ALineThatTakesNothingEndsTheSessionWithinItsDeadline)
{
    struct Case {
        const char *when;
        const char *then; // fed once the line is held; "" closes the input
        bool json = false;
    };
    for (const Case &c : {Case{"at the end", ""}, Case{"in the middle", "move right\nmove up\n"},
                          Case{"in the middle, as JSON", "move right\nmove up\n", true}}) {
        PortFarFromModule far;
        ASSERT_TRUE(far.ready());
        std::vector<std::string> args = {"run", "--port", far.path, "--address", "1", "-"};
        if (c.json)
            args.emplace_back("--json");
        Child child(tool(args));
        child.feed("move left\n");
        ASSERT_TRUE(child.wait_for(c.json ? "\"request\":\"move left\"" : "ptz_set_move(0x0001) = 1"))
            << c.when << "\n" << child.out << child.err;
        ASSERT_EQ(tcflow(far.line, TCOOFF), 0);
        const auto held = Clock::now();
        if (*c.then != '\0')
            child.feed(c.then);
        EXPECT_EQ(child.wait(5000), 1) << c.when << "\n" << child.out << child.err;
        EXPECT_LT(Clock::now() - held, std::chrono::milliseconds(2500)) << c.when;
        EXPECT_NE(child.err.find("the line took nothing for"), std::string::npos) << c.when << "\n" << child.err;
        EXPECT_NE(child.err.find("tavo-ptz: camera 1 may still be moving"), std::string::npos) << c.when << "\n"
                                                                                            << child.err;
        // Nothing after the call the line did not take, which JSON marks.
        EXPECT_EQ(child.out.find(c.json ? "\"request\":\"move up\"" : "> move up"), std::string::npos)
            << c.when << "\n" << child.out;
        if (c.json) {
            EXPECT_NE(child.out.find("\"request\":\"move right\",\"entry_point\":\"ptz_set_move\""), std::string::npos)
                << child.out;
            EXPECT_NE(child.out.find(",\"line_held\":true}"), std::string::npos) << child.out;
        }
        ASSERT_EQ(tcflow(far.line, TCOON), 0);
        EXPECT_TRUE(far.as_found()) << c.when;
    }
}

// Output that cannot be written fails whatever wrote it, with a line.
TEST(OneWayOut, OutputThatCannotBeWrittenFailsEverySubcommand)
{
    for (const char *args : {"info", "demo", "--version", "--help", "send --help"}) {
        const Result r = run(shell("exec " + tool_command(kModule, args) + " >/dev/full"));
        EXPECT_EQ(r.status, 1) << args << "\n" << r.err;
        EXPECT_NE(r.err.find("tavo-ptz: cannot write to standard output"), std::string::npos) << args << "\n"
                                                                                            << r.err;
        EXPECT_EQ(count_lines(r.err), 1) << args << "\n" << r.err;
    }
}

// So does standard error: a warning that cannot be said fails a run that
// would otherwise succeed.
TEST(OneWayOut, WarningsThatCannotBeWrittenFailTheRun)
{
    PortFarFromModule far;
    ASSERT_TRUE(far.ready());
    const std::string session =
        "exec " + tool_command(kModule, "send --port " + far.path + " --address 1 menu open address 2 menu close");
    const Result said = run(shell(session));
    EXPECT_EQ(said.status, 0) << said.err;
    EXPECT_EQ(count_lines(said.err), 1) << "the one warning: " << said.err;
    EXPECT_EQ(run(shell(session + " 2>/dev/full")).status, 1);
    EXPECT_TRUE(far.as_found());
}


// The job-control stops that are not Ctrl-Z (a background read or write of
// the terminal, or sent): the cameras stopped first, as for Ctrl-Z.
TEST_F(CameraAtOne, EveryJobControlStopStopsTheCameraFirst)
{
    std::vector<std::string> want;
    for (const int sig : {SIGTTIN, SIGTTOU}) {
        Child child(tool({"send", "--port", port(), "--address", "1", "move", "left", "wait", "10s"}));
        ASSERT_TRUE(child.wait_for("wait 10000 ms")) << child.out << child.err;
        child.signal(sig);
        ASSERT_TRUE(reaches_state(child.pid(), 'T')) << tavo::signal_name(sig) << "\n" << child.out << child.err;
        EXPECT_TRUE(child.wait_for("> stop on " + tavo::signal_name(sig) + ": camera 1 was left moving", 1000))
            << child.out;
        for (const std::string &f : drive_left_then_stop())
            want.push_back(f);
        pause_ms(200);
        EXPECT_EQ(valid_frames(read_camera_log(log())), want) << tavo::signal_name(sig);
        child.signal(SIGCONT);
        child.signal(SIGTERM);
        EXPECT_EQ(child.wait(3000), 128 + SIGTERM) << child.out << child.err;
    }
    EXPECT_EQ(frames(), want);
}

// Ctrl-Z is taken between requests too: a script with no waits suspends.
TEST_F(CameraAtOne, CtrlZSuspendsAScriptWithNoWaits)
{
    std::string script;
    for (int i = 0; i < 3000; ++i)
        script += "move left\nstop\n";
    const std::string file = scratch_ / "script.txt";
    std::ofstream(file) << script;
    Child child(tool({"run", "--port", port(), "--address", "1", file}));
    ASSERT_TRUE(child.wait_for("ptz_set_move(0x0001) = 1")) << child.out << child.err;
    child.signal(SIGTSTP);
    EXPECT_TRUE(reaches_state(child.pid(), 'T')) << "it did not suspend: " << process_state(child.pid());
    child.signal(SIGCONT);
    EXPECT_EQ(child.wait(60000), 0) << child.err.substr(0, 500);
}

// A stop signal, even a burst of them, waits while a call runs: the
// module's pauses are not cut short (nor reported failing), so the stop is
// not taken for one that could not go out.
TEST_F(CameraAtOne, SignalsDuringACallWaitForIt)
{
    Child child(tool({"send", "--port", port(), "--address", "1", "move", "left", "--for", "5s"}));
    ASSERT_TRUE(child.wait_for("ptz_set_move(0x0001) = 1")) << child.out << child.err;
    const auto until = Clock::now() + std::chrono::milliseconds(200);
    while (Clock::now() < until && child.pid() > 0 && kill(child.pid(), SIGINT) == 0)
        std::this_thread::sleep_for(std::chrono::microseconds(20));
    EXPECT_EQ(child.wait(3000), 128 + SIGINT) << child.out << child.err;
    EXPECT_EQ(child.err.find("Interrupted system call"), std::string::npos) << child.err;
    EXPECT_EQ(child.err.find("may still be moving"), std::string::npos) << child.err;
    const auto heard = frames();
    ASSERT_GE(heard.size(), 6u);
    EXPECT_EQ(std::vector<std::string>(heard.end() - 5, heard.end()), stop_frames(1));
}

// Output that takes nothing (a pipe whose reader stops reading, a terminal
// stopped with Ctrl-S) holds up neither the calls nor a stop: every request
// is made and the camera is left stopped while the trace still waits; a
// signal then ends the wait.
TEST_F(CameraAtOne, OutputThatTakesNothingHoldsNoStopUp)
{
    std::string script;
    for (int i = 0; i < 1500; ++i)
        script += "move left\nstop\n";
    const std::string file = scratch_ / "script.txt", fifo = scratch_ / "trace";
    std::ofstream(file) << script;
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC); // never read
    ASSERT_GE(reader, 0);
    Child child(shell("exec " + tool_command(kModule, "run --port " + port() + " --address 1 " + file) + " >" + fifo));
    // Every request's frames arrive while the trace is held.
    const size_t want = 1500 * 6;
    size_t heard = 0;
    for (int i = 0; i < 300 && heard < want; ++i) {
        pause_ms(100);
        heard = logged_bytes(read_camera_log(log())).size();
    }
    EXPECT_EQ(heard, want) << "the calls were held up by the trace";
    EXPECT_NE(process_state(child.pid()), '?') << "it should still wait for its trace";
    child.signal(SIGINT);
    // The trace it gave up on is lost: that is the status (1), said, not
    // the signal's.
    EXPECT_EQ(child.wait(3000), 1) << child.err;
    EXPECT_NE(child.err.find("gave up on "), std::string::npos) << child.err;
    close(reader);
    const auto logged = logged_bytes(camera_log());
    ASSERT_GE(logged.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(logged.end() - 5, logged.end()), stop_frames(1));
}

// Job control around the end: Ctrl-C at once followed by Ctrl-Z ends the
// session, it does not suspend it; Ctrl-Z stops a scan too before the tool
// stops; Ctrl-C while suspended, then fg, makes nothing more.
TEST_F(CameraAtOne, AroundTheEndTheStopComesFirst)
{
    const std::string scan = hex_bytes(make_frame(1, 0x11, 1, 2));
    std::vector<std::string> want;
    {
        Child child(tool({"send", "--port", port(), "--address", "1", "move", "left", "--for", "10s"}));
        ASSERT_TRUE(child.wait_for("ptz_set_move(0x0001) = 1")) << child.out << child.err;
        child.signal(SIGINT);
        child.signal(SIGTSTP);
        EXPECT_EQ(child.wait(3000), 128 + SIGINT) << "Ctrl-C, Ctrl-Z\n" << child.out << child.err;
        for (const std::string &f : drive_left_then_stop())
            want.push_back(f);
    }
    {
        Child child(tool({"send", "--port", port(), "--address", "1", "scan", "2", "wait", "10s"}));
        ASSERT_TRUE(child.wait_for("wait 10000 ms")) << child.out << child.err;
        child.signal(SIGTSTP);
        ASSERT_TRUE(reaches_state(child.pid(), 'T')) << child.out << child.err;
        want.push_back(scan);
        for (const std::string &f : stop_frames(1))
            want.push_back(f);
        pause_ms(200);
        EXPECT_EQ(valid_frames(read_camera_log(log())), want) << "the scan goes on while the tool is suspended";
        child.signal(SIGCONT);
        child.signal(SIGTERM);
        EXPECT_EQ(child.wait(3000), 128 + SIGTERM) << child.out << child.err;
    }
    {
        Child child(tool({"send", "--port", port(), "--address", "1", "move", "left", "--for", "2s"}));
        ASSERT_TRUE(child.wait_for("ptz_set_move(0x0001) = 1")) << child.out << child.err;
        child.signal(SIGTSTP);
        ASSERT_TRUE(reaches_state(child.pid(), 'T')) << child.out << child.err;
        child.signal(SIGINT);
        child.signal(SIGCONT);
        EXPECT_EQ(child.wait(3000), 128 + SIGINT) << "Ctrl-Z, Ctrl-C, fg\n" << child.out << child.err;
        EXPECT_EQ(child.out.find("> continued after SIGTSTP"), std::string::npos) << child.out;
        // The drive, stopped for the suspension; the hold's own stop.
        for (const std::string &f : drive_left_then_stop())
            want.push_back(f);
        for (const std::string &f : stop_frames(1))
            want.push_back(f);
    }
    EXPECT_EQ(frames(), want);
}

// What the tool says on stderr is never held behind a standard output that
// takes nothing: with the trace held, the line held too, the cameras that
// may still be moving are named at once.
TEST_F(CameraAtOne, StderrIsNotHeldBehindAStdoutThatTakesNothing)
{
    std::string script;
    // Enough to fill the pipe (its 64 kB take about 800 calls' trace), then a
    // wait long enough for the test to hold the line however far the
    // camera's log lags behind.
    for (int i = 0; i < 1000; ++i)
        script += "move left\nstop\n";
    script += "move left\nwait 4s\nmove right\n";
    const std::string file = scratch_ / "script.txt", fifo = scratch_ / "trace";
    std::ofstream(file) << script;
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC); // never read
    ASSERT_GE(reader, 0);
    const int line = open(port().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC); // to hold the line's output
    ASSERT_GE(line, 0);
    Child child(shell("exec " + tool_command(kModule, "run --port " + port() + " --address 1 " + file) + " >" + fifo));
    const size_t before_wait = 1000 * 6 + 1;
    size_t heard = 0;
    for (int i = 0; i < 300 && heard < before_wait; ++i) {
        pause_ms(100);
        heard = logged_bytes(read_camera_log(log())).size();
    }
    ASSERT_EQ(heard, before_wait) << "the calls were held up by the trace";
    ASSERT_EQ(tcflow(line, TCOOFF), 0); // the move right that follows the wait takes nothing
    const auto held = Clock::now();
    bool said = false;
    while (!said && Clock::now() - held < std::chrono::seconds(10)) {
        child.read_for(100);
        said = child.err.find("camera 1 may still be moving") != std::string::npos;
    }
    EXPECT_TRUE(said) << "stderr was held behind the trace:\n" << child.err;
    ASSERT_EQ(tcflow(line, TCOON), 0);
    child.signal(SIGINT);
    EXPECT_EQ(child.wait(3000), 1) << child.err;
    EXPECT_NE(child.err.find("gave up on "), std::string::npos) << child.err;
    close(line);
    close(reader);
}

// --module NAME is the file NAME in the working directory: a module of that
// name on the dynamic loader's search path is not loaded in its place.
TEST(ModuleFile, ANameWithoutASlashIsAFileInTheWorkingDirectory)
{
    ScratchDir dir;
    std::string module_dir = kModule;
    module_dir = dirname(module_dir.data());
    const std::string command = "cd " + dir.path() + " && LD_LIBRARY_PATH=" + module_dir + " exec " +
                                tool_command("libtavo_cctv.so", "info");
    Result r = run(shell(command));
    EXPECT_EQ(r.status, 2) << r.out << r.err;
    EXPECT_EQ(r.err, "tavo-ptz: module not found: ./libtavo_cctv.so\n");
    ASSERT_EQ(symlink(kModule.c_str(), (dir / "libtavo_cctv.so").c_str()), 0);
    r = run(shell(command));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("module:   ./libtavo_cctv.so\n"), std::string::npos) << r.out;
}

// A test's child runs in a process group of its own, ended whole with it: a
// test that fails part-way leaves nothing it started running (a camera, a
// tool behind a shell).
TEST(TestChildren, EndingAChildEndsWhatItStartedToo)
{
    pid_t started = -1;
    {
        Child child({"/bin/sh", "-c", "sleep 60 & echo $!; wait"});
        const std::string line = child.read_line();
        ASSERT_FALSE(line.empty()) << child.err;
        started = std::stoi(line);
        ASSERT_NE(process_state(started), '?');
    }
    const auto ended = [&] { return process_state(started) == '?' || process_state(started) == 'Z'; };
    for (int i = 0; i < 100 && !ended(); ++i)
        pause_ms(10);
    EXPECT_TRUE(ended()) << "still running: " << process_state(started);
    if (!ended())
        kill(started, SIGKILL);
}

} // namespace
