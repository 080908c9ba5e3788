// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
// The ways a session ends that are not a clean exit: the tool started with
// standard descriptors closed, Ctrl-Z in the middle of a timed move, a script
// line far too long, a joystick without a keyboard, and a camera or sniffer
// whose line or log goes away.
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/frame_decoder.h"
#include "tool_test_support.h"

extern char **environ;

namespace {

using namespace tooltest;
using tavo::make_frame;
using Clock = std::chrono::steady_clock;


// A shell that runs the tool in its own place, with some of its descriptors
// closed or redirected first.
std::vector<std::string> shell_running(const std::vector<std::string> &args, const std::string &redirections)
{
    std::string command = "exec";
    for (const std::string &a : tool(args))
        command += " '" + a + "'";
    return {"/bin/sh", "-c", command + " " + redirections};
}

Result run_closing(const std::string &closing, const std::vector<std::string> &args)
{
    return run(shell_running(args, closing), "", 5000);
}

TEST_F(CameraAtOne, ClosedStandardDescriptorsNeverBecomeThePort)
{
    struct Case {
        const char *closing;
        std::vector<std::string> args;
        int status;
        bool sends_stop;
    };
    const Case cases[] = {
        {"<&-", {"send", "--port", port(), "--address", "1", "stop"}, 0, true},
        {">&-", {"send", "--port", port(), "--address", "1", "stop"}, 0, true},
        {"2>&-", {"send", "--port", port(), "--address", "1", "stop"}, 0, true},
        // An error with stderr closed: said nowhere, but not onto the line.
        {"2>&-", {"send", "--port", port(), "--address", "1", "stop", "move", "sideways"}, 2, false},
        {"<&-", {"run", "--port", port(), "--address", "1", "-"}, 0, false},
        {"<&- >&- 2>&-", {"send", "--port", port(), "--address", "1", "stop"}, 0, true},
    };
    std::vector<std::string> want;
    for (const Case &c : cases) {
        const Result r = run_closing(c.closing, c.args);
        EXPECT_EQ(r.status, c.status) << c.closing << " " << c.args[0] << "\n" << r.out << r.err;
        if (std::string(c.closing).find(">&-") == std::string::npos && c.status == 0) {
            // The trace names the descriptor bound: not 0, 1 or 2.
            EXPECT_EQ(r.out.find("ptz_set_address(0,"), std::string::npos) << r.out;
            EXPECT_EQ(r.out.find("ptz_set_address(1,"), std::string::npos) << r.out;
            EXPECT_EQ(r.out.find("ptz_set_address(2,"), std::string::npos) << r.out;
            EXPECT_NE(r.out.find("ptz_set_address("), std::string::npos) << r.out;
        }
        if (c.sends_stop) {
            const auto stop = stop_frames(1);
            want.insert(want.end(), stop.begin(), stop.end());
        }
    }
    // Only frames reached the line: no trace text, no error text, nothing skipped.
    const auto logged = camera_log();
    EXPECT_EQ(logged_bytes(logged), want) << camera_out_;
    EXPECT_EQ(valid_frames(logged), want) << camera_out_;
}

// What the tool says and what the module says stay apart while a call
// has descriptor 2 caught, with standard error open and with the tool
// started without one: the tool's words said before a call (a bad line),
// and during calls that the held line keeps long (output held, as
// tcflow(TCOOFF) does), are never in what the trace shows as the module's,
// which holds the module's own perror lines alone.
TEST(StandardError, TheToolsWordsAreNeverTakenForTheModulesDuringACall)
{
    for (const std::string closing : {"", "2>&-"}) {
        PortFarFromModule far;
        ASSERT_TRUE(far.ready());
        ASSERT_EQ(tcflow(far.line, TCOOFF), 0);
        const Result r =
            run(shell_running({"run", "--port", far.path, "--address", "1", "-"}, closing), "fly\nmove left\n", 10000);
        ASSERT_EQ(tcflow(far.line, TCOON), 0);
        EXPECT_EQ(r.status, 1) << closing << "\n" << r.out << r.err;
        std::istringstream trace(r.out);
        int module_lines = 0;
        for (std::string line; std::getline(trace, line);)
            if (line.rfind("  module: ", 0) == 0) {
                ++module_lines;
                EXPECT_EQ(line, "  module: write: Resource temporarily unavailable") << closing;
            }
        EXPECT_GT(module_lines, 0) << closing << "\n" << r.out;
        if (closing.empty()) {
            EXPECT_NE(r.err.find("tavo-ptz: line 1: bad request \"fly\": unknown request \"fly\"\n"), std::string::npos)
                << r.err;
            EXPECT_NE(r.err.find("tavo-ptz: move left: ptz_set_move(0x0001): the line took nothing for "), std::string::npos)
                << r.err;
            EXPECT_EQ(r.err.find(" = 1: tavo-ptz: "), std::string::npos) << "the tool's words as the module's:\n" << r.err;
        } else {
            EXPECT_EQ(r.err, "");
        }
        EXPECT_TRUE(far.as_found()) << closing;
    }
}

// Started without standard error, what the tool says (here the warning
// for a port that is its own terminal, its standard input) goes nowhere and
// fails nothing: descriptor 2 is /dev/null, not the first pipe or file the
// tool makes, whose writes would fail.
TEST(StandardError, StartedWithoutItWhatTheToolSaysFailsNothing)
{
    for (const std::string closing : {"", "2>&-"}) {
        PortFarFromModule far;
        ASSERT_TRUE(far.ready());
        const Result r =
            run(shell_running({"send", "--port", far.path, "--address", "1", "stop"}, closing + " <" + far.path), "", 5000);
        EXPECT_EQ(r.status, 0) << closing << "\n" << r.err;
        if (closing.empty())
            EXPECT_NE(r.err.find("is this terminal: the frames go to your own screen"), std::string::npos) << r.err;
        else
            EXPECT_EQ(r.err, "");
    }
}

TEST_F(CameraAtOne, ATraceThatCannotBeWrittenFailsTheRunAndTheCameraIsStillStopped)
{
    for (const bool json : {false, true}) {
        std::vector<std::string> args = {"send", "--port", port(), "--address", "1"};
        if (json)
            args.emplace_back("--json");
        args.insert(args.end(), {"move", "left"});
        const Result r = run_closing(">/dev/full", args);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find(json ? "cannot write the JSON" : "cannot write the trace"), std::string::npos) << r.err;
    }
    std::vector<std::string> want;
    for (int i = 0; i < 2; ++i) {
        want.push_back(hex({make_frame(1, 0x18, 2, 3)})[0]);
        const auto stop = stop_frames(1);
        want.insert(want.end(), stop.begin(), stop.end());
    }
    EXPECT_EQ(valid_frames(camera_log()), want) << camera_out_;
}

// A standard output the tool is handed non-blocking (a pipe another program
// made so) that fills is waited on, not taken for one that failed: every
// line of the trace arrives once the reader reads, and the run succeeds.
TEST_F(CameraAtOne, ANonBlockingOutputThatFillsIsWaitedOn)
{
    const std::string file = scratch_ / "script.txt";
    {
        std::ofstream requests(file);
        for (int i = 0; i < 300; ++i)
            requests << "move left\nstop\n";
    }
    Pipe out(O_CLOEXEC);
    (void)fcntl(out.write_end(), F_SETPIPE_SZ, 4096); // the smallest pipe: full after a few lines
    ASSERT_EQ(fcntl(out.write_end(), F_SETFL, O_NONBLOCK), 0);
    Child::Descriptors given;
    given.out = out.write_end();
    Child run_tool(tool({"run", "--port", port(), "--address", "1", file}), given);
    out.close_write_end();
    // Every request made (its frames at the camera) while nothing is read:
    // the trace has met a full pipe long before.
    const size_t frames_made = 300 * 6;
    size_t heard = 0;
    for (int i = 0; i < 300 && heard < frames_made; ++i, pause_ms(100))
        heard = logged_bytes(read_camera_log(log())).size();
    EXPECT_EQ(heard, frames_made);
    // Read now, to the end; a tool that stopped writing is ended after 10 s.
    std::string trace;
    char buf[4096];
    pollfd readable{out.read_end(), POLLIN, 0};
    for (ssize_t n = 1; n > 0 && poll(&readable, 1, 10000) == 1;) {
        n = read(out.read_end(), buf, sizeof buf);
        if (n > 0)
            trace.append(buf, static_cast<size_t>(n));
    }
    EXPECT_EQ(run_tool.wait(), 0) << run_tool.err;
    EXPECT_EQ(count(trace, "> stop\nptz_set_move(0x0000) = 1\n"), 300u) << trace.substr(trace.size() > 300 ? trace.size() - 300 : 0);
}

TEST_F(CameraAtOne, CtrlZStopsTheCameraBeforeTheToolSuspendsAndATimedMoveOrWaitGoesOnAfterwards)
{
    const std::string left = tavo::hex_bytes(make_frame(1, 0x18, 2, 3));
    const auto stop = stop_frames(1);
    struct Case {
        std::vector<std::string> requests;
        const char *note;
        bool drives_again; // then stops at the end of the hold
    };
    const Case cases[] = {
        {{"move", "left", "--for", "2s"}, "continued after SIGTSTP: move left --for 2s goes on for the rest of its time\n",
         true},
        {{"move", "left", "wait", "2s"},
         "continued after SIGTSTP: wait 2s goes on for the rest of its time; what was stopped for the suspension "
         "stays stopped\n",
         false},
    };
    std::vector<std::string> want;
    for (const Case &c : cases) {
        std::vector<std::string> args = {"send", "--port", port(), "--address", "1"};
        args.insert(args.end(), c.requests.begin(), c.requests.end());
        Child child(tool(args));
        ASSERT_TRUE(child.wait_for("ptz_set_move(0x0001) = 1")) << child.out << child.err;
        pause_ms(300);
        child.signal(SIGTSTP);
        ASSERT_TRUE(reaches_state(child.pid(), 'T')) << "the tool did not suspend\n" << child.out << child.err;
        // Suspended: the stop is on the line already, and nothing after it.
        want.push_back(left);
        want.insert(want.end(), stop.begin(), stop.end());
        pause_ms(200);
        EXPECT_EQ(valid_frames(read_camera_log(log())), want);
        EXPECT_TRUE(child.wait_for("> stop on SIGTSTP: camera 1 was left moving")) << child.out;
        // Suspended longer than the whole hold: the hold's rest still follows.
        pause_ms(2200);
        EXPECT_EQ(process_state(child.pid()), 'T');
        EXPECT_EQ(valid_frames(read_camera_log(log())).size(), want.size());
        const auto continued = Clock::now();
        child.signal(SIGCONT);
        EXPECT_EQ(child.wait(5000), 0) << child.out << child.err;
        EXPECT_GT(Clock::now() - continued, std::chrono::milliseconds(1000)) << "it did not go on for its rest";
        EXPECT_NE(child.err.find(std::string("tavo-ptz: ") + c.note), std::string::npos) << child.err;
        if (c.drives_again) {
            want.push_back(left);
            want.insert(want.end(), stop.begin(), stop.end());
        }
    }
    EXPECT_EQ(frames(), want);
}

// The peak resident size of the tool, in kB, fed input on stdin from a file
// or (pipe) through a pipe, or with the script as its argument.
long peak_kb(const std::vector<std::string> &args, const std::string &input, bool pipe_it)
{
    ScratchDir dir;
    const std::string file = dir / "input";
    if (!pipe_it)
        std::ofstream(file, std::ios::binary) << input;
    std::vector<std::string> argv = tool(args);
    for (std::string &a : argv)
        if (a == "FILE")
            a = file;
    Child::Descriptors given;
    given.in = pipe_it ? -1 : open(file.c_str(), O_RDONLY | O_CLOEXEC);
    Child tool_run(argv, given);
    if (given.in >= 0)
        close(given.in);
    // The tool reads as it comes: a refusal does not end the stream.
    tool_run.feed(input, false);
    rusage usage{};
    return tool_run.wait(20000, &usage) == 2 ? usage.ru_maxrss : -2;
}

TEST_F(CameraAtOne, AScriptLineTooLongIsRefusedByItsNumberWithoutBeingKept)
{
    const std::string huge(40u << 20, 'a');
    const std::string with_huge_line = "stop\n" + huge + "\nstop\n";
    const std::string with_bad_line = "stop\nbogus\nstop\n";
    for (const bool from_file : {true, false}) {
        const std::vector<std::string> args = {"run", "--port", port(), "--address", "1", from_file ? "FILE" : "-"};
        const long small = peak_kb(args, with_bad_line, !from_file);
        const long big = peak_kb(args, with_huge_line, !from_file);
        ASSERT_GT(small, 0) << "the tool did not refuse a bad line with status 2";
        ASSERT_GT(big, 0) << "the tool did not refuse a 40 MB line with status 2";
        EXPECT_LT(big - small, 8 * 1024) << (from_file ? "file" : "stream") << ": " << small << " kB, then " << big
                                         << " kB with a 40 MB line";
    }
    // The refusal names the line; a file sends nothing, a stream goes on.
    const std::string line(5000, 'x');
    Result r = run(tool({"run", "--port", port(), "--address", "1", "-"}), "stop\n" + line + "\nstop\n");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("tavo-ptz: line 2: longer than 4096 bytes\n"), std::string::npos) << r.err.substr(0, 300);
    EXPECT_EQ(count(r.out, "> stop\n"), 2u) << r.out;
    EXPECT_LT(r.err.size(), 200u) << "the line was echoed";
    std::string kept(4096, 'x');
    r = run(tool({"run", "--port", port(), "--address", "1", "-"}), kept + "\n");
    EXPECT_NE(r.err.find("unknown request"), std::string::npos) << "4096 bytes are a line like any other";
    EXPECT_EQ(r.err.find("longer than"), std::string::npos);
}

TEST_F(CameraAtOne, EchoedInputShowsControlBytesEscaped)
{
    // A request that is taken: words apart on a form feed, echoed in the trace.
    Result r = run(tool({"run", "--port", port(), "--address", "1", "-"}), "stop\f\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("> stop\\x0c\n"), std::string::npos) << r.out;
    r = run(tool({"run", "--port", port(), "--address", "1", "-"}), "move \x1b[31mleft\a\x9b\xc3\xa9\n");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find('\a'), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find('\x9b'), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("\\x1b[31mleft\\x07\\x9b\xc3\xa9"), std::string::npos) << "é is text, the rest escaped\n"
                                                                                << r.err;
    // A no-break space pasted between the words is shown as its bytes: the
    // refusal does not read like a good request.
    r = run(tool({"run", "--port", port(), "--address", "1", "-"}), "move\xc2\xa0left\n");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("unknown request \"move\\xc2\\xa0left\""), std::string::npos) << r.err;
}

TEST_F(CameraAtOne, TheJoystickRefusesAStandardInputThatIsNoTerminal)
{
    // Checked before the port is touched: another host's lock on it is
    // never met.
    const int other_host = open(port().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(other_host, 0);
    ASSERT_EQ(flock(other_host, LOCK_EX | LOCK_NB), 0);
    for (const char *from : {"< /dev/null", "< /dev/zero", ""}) {
        // "" : a pipe from the test.
        const auto started = Clock::now();
        const Result r = run_closing(from, {"joystick", "--port", port(), "--address", "1"});
        EXPECT_EQ(r.status, 2) << from << "\n" << r.err;
        EXPECT_EQ(count_lines(r.err), 1) << r.err;
        EXPECT_NE(r.err.find("standard input is not a terminal"), std::string::npos) << r.err;
        EXPECT_LT(Clock::now() - started, std::chrono::seconds(5)) << from;
    }
    close(other_host);
    EXPECT_TRUE(frames().empty()) << "nothing reaches the line";
}

// ---- the camera and the sniffer, when their line or log fails

class ListenerEnds : public ::testing::Test {};

TEST_F(ListenerEnds, TheHelpIsOneOptionALineWithItsTextBesideIt)
{
    for (const char *listener : {"camera", "sniff"}) {
        const Result r = run(tool({listener, "--help"}));
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out.find("Excludes"), std::string::npos) << r.out;
        std::istringstream lines(r.out);
        for (std::string line; std::getline(lines, line);) {
            EXPECT_LE(line.size(), 100u) << listener << ": " << line;
            if (line.rfind("  --", 0) == 0) {
                EXPECT_NE(line.find("   ", 4), std::string::npos) << "an option without its text beside it: " << line;
            }
        }
        EXPECT_NE(r.out.find("--append"), std::string::npos) << r.out;
    }
}

TEST_F(ListenerEnds, ALineThatGoesAwayIsReportedWithStatusOne)
{
    for (const char *listener : {"camera", "sniff"}) {
        PortFarFromModule far;
        ASSERT_TRUE(far.ready());
        Child child(tool({listener, "--port", far.path}));
        ASSERT_FALSE(child.read_line().empty()) << listener << " banner\n" << child.err;
        // A partial frame on a line that then goes quiet is reported while
        // the line is quiet, not at the end.
        const uint8_t partial[] = {0x01, 0x00, 0x18};
        ASSERT_EQ(write(far.wire, partial, sizeof partial), 3);
        EXPECT_TRUE(child.wait_for("01 00 18  skipped 3 bytes", 2000)) << listener << "\n" << child.out;
        far.close_wire();
        EXPECT_EQ(child.wait(3000), 1) << listener << "\n" << child.out << child.err;
        EXPECT_EQ(child.err, "tavo-ptz: the line went away (closed at the far end)\n") << listener;
    }
}

TEST_F(ListenerEnds, ALogThatCannotBeWrittenIsReported)
{
    for (const char *listener : {"camera", "sniff"}) {
        PortFarFromModule far;
        ASSERT_TRUE(far.ready());
        Child child(tool({listener, "--port", far.path, "--log", "/dev/full"}));
        ASSERT_FALSE(child.read_line().empty()) << listener << "\n" << child.err;
        pause_ms(100);
        const auto bytes = line_bytes({make_frame(1, 0x13, 0, 0)});
        ASSERT_EQ(write(far.wire, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        EXPECT_EQ(child.wait(3000), 1) << listener << "\n" << child.out << child.err;
        EXPECT_NE(child.err.find("tavo-ptz: cannot write log /dev/full: " + std::string(strerror(ENOSPC))),
                  std::string::npos)
            << listener << "\n" << child.err;
    }
}

TEST_F(ListenerEnds, OutputThatCannotBeWrittenIsSaidWithStatusOne)
{
    for (const char *listener : {"camera", "sniff"}) {
        PortFarFromModule far;
        ASSERT_TRUE(far.ready());
        Child child(shell_running({listener, "--port", far.path}, ">/dev/full"));
        EXPECT_EQ(child.wait(5000), 1) << listener << "\n" << child.err;
        EXPECT_NE(child.err.find("cannot write the decoded frames"), std::string::npos) << listener << "\n" << child.err;
        EXPECT_TRUE(far.as_found()) << listener;
    }
}

TEST_F(ListenerEnds, AnExistingLogIsKeptUnlessAppendIsGivenAndABadPathSaysWhy)
{
    {
        // A FIFO nothing reads is refused at once, not waited on.
        ScratchDir fifo_dir;
        const std::string fifo = fifo_dir / "log";
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        const auto started = Clock::now();
        const Result r = run(tool({"camera", "--log", fifo}), "", 3000);
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_NE(r.err.find("cannot write log " + fifo + ": it is a FIFO that nothing reads"), std::string::npos)
            << r.err;
        EXPECT_LT(Clock::now() - started, std::chrono::seconds(2));
    }
    ScratchDir dir;
    const std::string log = dir / "frames.jsonl";
    std::ofstream(log) << "{\"kept\":true}\n";
    PortFarFromModule far;
    ASSERT_TRUE(far.ready());
    for (const char *listener : {"camera", "sniff"}) {
        // A listener that takes the log runs until killed: 3 s is plenty to refuse.
        Result r = run(tool({listener, "--port", far.path, "--log", log}), "", 3000);
        EXPECT_EQ(r.status, 2) << listener << "\n" << r.err;
        EXPECT_NE(r.err.find("log " + log + " exists; give --append"), std::string::npos) << r.err;
        r = run(tool({listener, "--port", far.path, "--log", dir / "no/such/dir.jsonl"}), "", 3000);
        EXPECT_EQ(r.status, 2) << listener;
        EXPECT_NE(r.err.find("cannot write log " + dir / "no/such/dir.jsonl" + ": " + strerror(ENOENT)),
                  std::string::npos)
            << r.err;
    }
    EXPECT_TRUE(far.as_found());
    Child child(tool({"camera", "--port", far.path, "--log", log, "--append"}));
    ASSERT_FALSE(child.read_line().empty()) << child.err;
    pause_ms(100);
    const auto bytes = line_bytes({make_frame(1, 0x13, 0, 0)});
    ASSERT_EQ(write(far.wire, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    pause_ms(200);
    EXPECT_EQ(child.stop(SIGINT).status, 0);
    const auto logged = read_camera_log(log);
    ASSERT_EQ(logged.size(), 2u);
    EXPECT_EQ(logged[0].dump(), "{\"kept\":true}");
    EXPECT_EQ(logged[1].at("bytes"), "01 00 13 00 00 12");
}

} // namespace
