// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
// A host session on a port: however it ends (the end of its requests, a
// signal, a blocked line, a module failure) it leaves the cameras still, the
// port as it was found and its hold lifted; what it could not do reaches
// stderr; JSON reports each call. Also what the tool refuses before a session
// begins: bad input, a held port, a missing module, and the help.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ptz/session/session.h"
#include "support/frame_decoder.h"
#include "support/serial_line.h"
#include "tool_test_support.h"

namespace {

using namespace tooltest;
using tavo::make_frame;
using tavo::hex_bytes;

using Clock = std::chrono::steady_clock;


// A terminal set up nothing like the camera line, handed to the tool.
class PortAsFound : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(far_.ready()); }
    PortFarFromModule far_;
};

// How one session is started and fed, for the cases below.
struct Feed {
    const char *name;
    std::vector<std::string> args; // after the tool and module; "PORT" and "FILE" are filled in
    std::string script;            // written to FILE, or fed on stdin
    const char *waiting;           // on stdout once the hold or wait has begun
    int sig;
    std::vector<std::string> frames_before_stop;
};

struct BadInput {
    std::vector<std::string> args;
    const char *says;
};

TEST_F(CameraAtOne, ASignalDuringAHoldOrAWaitStillSendsTheStop)
{
    const std::string file = scratch_ / "script.txt";
    const Feed cases[] = {
        {"Ctrl-C in --for", {"send", "--port", "PORT", "--address", "1", "move", "left", "--for", "10s"}, "",
         "ptz_set_move(0x0001) = 1", SIGINT, {hex_bytes(make_frame(1, 0x18, 2, 3))}},
        {"SIGTERM in a streamed wait", {"run", "--port", "PORT", "--address", "1", "-"}, "move right\nwait 10000\n",
         "wait 10000 ms", SIGTERM, {hex_bytes(make_frame(1, 0x18, 3, 3))}},
        {"SIGHUP in a file's wait", {"run", "--port", "PORT", "--address", "1", "FILE"}, "move up\nwait 10s\nstop\n",
         "wait 10000 ms", SIGHUP, {hex_bytes(make_frame(1, 0x18, 1, 3))}},
        {"Ctrl-C after a lens drive", {"send", "--port", "PORT", "--address", "1", "zoom", "in", "wait", "10s"}, "",
         "wait 10000 ms", SIGINT, {hex_bytes(make_frame(1, 0x24, 1, 0))}},
        {"SIGTERM while a scan runs", {"send", "--port", "PORT", "--address", "1", "scan", "2", "wait", "10s"}, "",
         "wait 10000 ms", SIGTERM, {hex_bytes(make_frame(1, 0x11, 1, 2))}},
        {"Ctrl-\\ in --for", {"send", "--port", "PORT", "--address", "1", "move", "left", "--for", "2s"}, "",
         "ptz_set_move(0x0001) = 1", SIGQUIT, {hex_bytes(make_frame(1, 0x18, 2, 3))}},
        {"SIGALRM in a wait", {"send", "--port", "PORT", "--address", "1", "move", "up", "wait", "10s"}, "",
         "wait 10000 ms", SIGALRM, {hex_bytes(make_frame(1, 0x18, 1, 3))}},
        {"SIGUSR1 in a streamed wait", {"run", "--port", "PORT", "--address", "1", "-"}, "move down\nwait 10s\n",
         "wait 10000 ms", SIGUSR1, {hex_bytes(make_frame(1, 0x18, 0, 3))}},
        {"SIGUSR2 in --for", {"send", "--port", "PORT", "--address", "1", "move", "right", "--for", "10s"}, "",
         "ptz_set_move(0x0002) = 1", SIGUSR2, {hex_bytes(make_frame(1, 0x18, 3, 3))}},
    };
    std::vector<std::string> want;
    for (const Feed &c : cases) {
        std::vector<std::string> args = c.args;
        for (std::string &a : args)
            a = a == "PORT" ? port() : a == "FILE" ? file : a;
        std::ofstream(file) << c.script;
        Child child(tool(args));
        if (args.back() == "-")
            child.feed(c.script);
        ASSERT_TRUE(child.wait_for(c.waiting)) << c.name << "\n" << child.out << child.err;
        pause_ms(200);
        const auto signalled = Clock::now();
        child.signal(c.sig);
        EXPECT_EQ(child.wait(3000), 128 + c.sig) << c.name << "\n" << child.out << child.err;
        EXPECT_LT(Clock::now() - signalled, std::chrono::milliseconds(kAtOnceMs)) << c.name;
        EXPECT_NE(child.out.find("ptz_set_move(0x0000) = 1"), std::string::npos) << c.name << "\n" << child.out;
        // A hold ends with its own stop; after a wait the session's names the signal.
        if (std::string(c.waiting).rfind("wait", 0) == 0) {
            EXPECT_NE(child.out.find(std::string("> stop on SIG") + sigabbrev_np(c.sig) + ": camera 1"), std::string::npos)
                << c.name << ": the trace names the signal\n" << child.out;
        }
        EXPECT_EQ(child.out.find("> stop\n"), std::string::npos) << c.name << ": the script's own stop was not reached";
        want.insert(want.end(), c.frames_before_stop.begin(), c.frames_before_stop.end());
        const auto stop = stop_frames(1);
        want.insert(want.end(), stop.begin(), stop.end());
    }
    EXPECT_EQ(frames(), want);
}

TEST_F(CameraAtOne, TheEndStopsWhatIsLeftMovingAndNothingElse)
{
    struct End {
        std::vector<std::string> requests;
        std::vector<std::string> frames; // the camera hears
    };
    const auto drive_left = hex_bytes(make_frame(1, 0x18, 2, 3));
    const auto stop = stop_frames(1);
    const auto with_stop = [&](std::vector<std::string> v) {
        v.insert(v.end(), stop.begin(), stop.end());
        return v;
    };
    const End cases[] = {
        {{"move", "left"}, with_stop({drive_left})},                      // a drive has no end of its own
        {{"focus", "far"}, with_stop({hex_bytes(make_frame(1, 0x25, 1, 0))})}, // nor a lens drive
        {{"move", "left", "stop"}, with_stop({drive_left})},              // already still: one stop only
        {{"move", "left", "--for", "10ms"}, with_stop({drive_left})},     // a timed move stopped itself
        {{"scan", "3"}, {hex_bytes(make_frame(1, 0x11, 1, 3))}},                // a scan asked for is left running
        {{"move", "left", "preset", "go", "2"},                           // a recall ends by itself
         {drive_left, stop[0], stop[1], hex_bytes(make_frame(1, 0x0B, 10, 0)), hex_bytes(make_frame(1, 0x0C, 10, 0)),
          hex_bytes(make_frame(1, 0x11, 0, 2))}},
        {{"control-bits", "0x800"}, {}}, // a control value with no lens bit drives nothing
        {{"menu", "open", "move", "left", "menu", "close"}, // menu keys drive nothing
         {hex_bytes(make_frame(1, 0x28, 4, 0)), hex_bytes(make_frame(1, 0x28, 0, 0)), hex_bytes(make_frame(1, 0x28, 255, 0)),
          hex_bytes(make_frame(1, 0x28, 5, 17))}},
    };
    std::vector<std::string> want;
    for (const End &c : cases) {
        std::vector<std::string> args = {"send", "--port", port(), "--address", "1"};
        args.insert(args.end(), c.requests.begin(), c.requests.end());
        const Result r = run(tool(args));
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        want.insert(want.end(), c.frames.begin(), c.frames.end());
    }
    EXPECT_EQ(frames(), want);
}

TEST_F(CameraAtOne, AnAddressRequestRebindsToAnotherCameraOnTheLine)
{
    const Result r = run(tool({"send", "--port", port(), "--address", "1", "move", "left",
                                                   "address", "2", "move", "right", "address", "03", "stop"}));
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find(", 2) = 0\n> move right"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("> stop at the end: camera 1 was left moving\nptz_set_address("), std::string::npos) << r.out;
    std::vector<std::string> want = {hex_bytes(make_frame(1, 0x18, 2, 3)), hex_bytes(make_frame(2, 0x18, 3, 3))};
    for (int address : {3, 1, 2}) // 3 asked to stop; at the end 1 and 2, left moving
        for (const std::string &f : stop_frames(address))
            want.push_back(f);
    const auto log = camera_log();
    EXPECT_EQ(logged_bytes(log), want);
    EXPECT_EQ(log.at(1).at("address").get<int>(), 2);

    // The tool reaches 1..128 only: 0 and a negative address are refused
    // before anything is sent (the module would keep a negative one and
    // send presets and scans to its low 8 bits).
    for (const char *address : {"0", "-1", "-255", "129"}) {
        const Result refused = run(tool({"send", "--port", port(), "--address", "1", "address", address, "scan", "3"}));
        EXPECT_EQ(refused.status, 2) << address;
        EXPECT_NE(refused.err.find("address " + std::string(address) + " is not in 1..128"), std::string::npos)
            << refused.err;
        EXPECT_EQ(refused.out, "") << address;
    }
}

TEST_F(CameraAtOne, JsonIsOneObjectPerCall)
{
    const Result r = run(
        tool({"send", "--json", "--port", port(), "--address", "1", "speed", "80", "move up --for 10ms", "zoom", "in"}));
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    std::vector<nlohmann::json> calls;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);)
        calls.push_back(nlohmann::json::parse(line));
    ASSERT_EQ(calls.size(), 6u) << r.out;
    struct Want {
        nlohmann::json request;
        const char *entry_point;
        int argument, result;
    };
    const Want want[] = {{nullptr, "ptz_set_address", 1, 0},        {"speed 80", "ptz_set_speed", 80, 0},
                         {"move up --for 10ms", "ptz_set_move", 4, 1}, {"move up --for 10ms", "ptz_set_move", 0, 1},
                         {"zoom in", "ptz_set_control", 0x10, 1},   {nullptr, "ptz_set_move", 0, 1}};
    for (size_t i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(calls[i].at("request"), want[i].request) << calls[i].dump();
        EXPECT_EQ(calls[i].at("entry_point"), want[i].entry_point) << calls[i].dump();
        EXPECT_EQ(calls[i].at("argument"), want[i].argument) << calls[i].dump();
        EXPECT_EQ(calls[i].at("result"), want[i].result) << calls[i].dump();
        EXPECT_EQ(calls[i].at("module_stderr"), "") << calls[i].dump();
    }
    EXPECT_EQ(calls[0].at("reason"), "bind");
    EXPECT_EQ(calls[5].at("reason"), "stop at the end: camera 1's lens was left driving");

    // Exactly these keys, in this order: the binding, a request's call, the tool's own.
    const std::vector<std::string> bind = {"request", "reason", "entry_point", "fd", "argument", "result",
                                           "module_stderr", "blocked_ms", "port", "line"};
    const std::vector<std::string> asked = {"request", "entry_point", "argument", "result", "module_stderr",
                                            "blocked_ms"};
    const std::vector<std::string> by_tool = {"request", "reason", "entry_point", "argument", "result",
                                              "module_stderr", "blocked_ms"};
    const auto objects = json_lines<nlohmann::ordered_json>(r.out);
    for (size_t i = 0; i < objects.size(); ++i)
        EXPECT_EQ(keys_of(objects[i]), i == 0 ? bind : i + 1 == objects.size() ? by_tool : asked) << objects[i].dump();
    // blocked_ms to the microsecond: at most three decimals.
    const std::regex blocked(R"("blocked_ms":[0-9]+(\.[0-9]{1,3})?[,}])");
    std::istringstream again(r.out);
    for (std::string line; std::getline(again, line);)
        EXPECT_TRUE(std::regex_search(line, blocked)) << line;
    // ... and not to the millisecond: the stop sequence blocks for its four
    // pauses of 100 us at least, and some call blocks for a fraction of one.
    EXPECT_GE(calls[5].at("blocked_ms").get<double>(), 0.4) << calls[5].dump();
    EXPECT_TRUE(std::any_of(calls.begin(), calls.end(), [](const nlohmann::json &c) {
        const double ms = c.at("blocked_ms").get<double>();
        return ms != std::floor(ms);
    })) << r.out;
}

TEST_F(PortAsFound, SettingsAndHoldAreGivenBackHoweverTheToolEnds)
{
    // A whole send.
    Result r = run(tool({"send", "--port", far_.path, "--address", "1", "stop"}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(far_.as_found());

    // A signal in the middle of a stream, the port set up as the line meanwhile.
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
        Child child(tool({"run", "--port", far_.path, "--address", "1", "-"}));
        child.feed("move left\nwait 10s\n");
        ASSERT_TRUE(child.wait_for("wait 10000 ms")) << child.out << child.err;
        termios during{};
        ASSERT_EQ(tcgetattr(far_.line, &during), 0);
        EXPECT_EQ(cfgetospeed(&during), static_cast<speed_t>(B9600));
        EXPECT_EQ(during.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
        EXPECT_EQ(during.c_lflag & ICANON, 0u);
        child.signal(sig);
        EXPECT_EQ(child.wait(3000), 128 + sig);
        EXPECT_TRUE(far_.as_found()) << "after signal " << sig;
    }

    // A line that takes nothing more: the write of the drive blocks until
    // the line's deadline. The tool then says the camera may be moving (the
    // drive may have gone out in part) and ends within a second of the
    // signal, the port given back.
    // (Filled in raw mode, so that not one more raw byte fits.)
    termios raw = far_.found;
    cfmakeraw(&raw);
    ASSERT_EQ(tcsetattr(far_.line, TCSANOW, &raw), 0);
    const int fill = open(far_.path.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fill, 0);
    // The terminal moves bytes on to the far end's buffer in the background,
    // making room again: fill until a single byte finds none for a while.
    const std::string block(1024, 'x');
    for (int quiet = 0; quiet < 5;) {
        bool took = false;
        for (size_t size : {block.size(), size_t{1}})
            while (write(fill, block.data(), size) > 0)
                took = true;
        ASSERT_EQ(errno, EAGAIN) << strerror(errno);
        quiet = took ? 0 : quiet + 1;
        pause_ms(20);
    }
    close(fill);
    ASSERT_EQ(tcsetattr(far_.line, TCSANOW, &far_.found), 0);
    Child stuck(tool({"send", "--port", far_.path, "--address", "1", "move", "left"}));
    ASSERT_TRUE(stuck.wait_for("> move left")) << stuck.out << stuck.err;
    pause_ms(200);
    const auto signalled = Clock::now();
    stuck.signal(SIGTERM);
    EXPECT_EQ(stuck.wait(3000 + kAtOnceMs), 1) << stuck.out << stuck.err;
    // The call's deadline (its half second) gives the write up, then the
    // ending is at once.
    EXPECT_LT(Clock::now() - signalled, std::chrono::milliseconds(500 + kAtOnceMs));
    EXPECT_NE(stuck.err.find("tavo-ptz: camera 1 may still be moving"), std::string::npos) << stuck.err;
    EXPECT_TRUE(far_.as_found()) << "after a stuck write";
}

TEST_F(PortAsFound, WhatTheModuleReportsGoesToStderrAndTheStatusIsOne)
{
    // A scan is left running on camera 2 (asked for: a plain end leaves it).
    Child child(tool({"run", "--port", far_.path, "--address", "2", "-"}));
    child.feed("scan 3\naddress 1\nstop\n");
    ASSERT_TRUE(child.wait_for("ptz_set_move(0x0000) = 1")) << child.out << child.err;
    // The far end goes away: every write on the line now fails, and the
    // session ends at the call that failed: nothing after it is made.
    far_.close_wire();
    child.feed("move left\nzoom in\n");
    EXPECT_EQ(child.wait(), 1) << child.out << child.err;
    EXPECT_NE(child.out.find("  module: write: Input/output error"), std::string::npos) << child.out;
    EXPECT_NE(child.err.find("tavo-ptz: move left: ptz_set_move(0x0001) = 1: write: Input/output error"),
              std::string::npos)
        << child.err;
    // It may have gone on moving: the end sends the stop, which fails as well.
    EXPECT_NE(child.out.find("> stop at the end: a call for camera 1 failed"), std::string::npos) << child.out;
    // After a failure the session counts as interrupted: the scan is stopped too.
    EXPECT_NE(child.out.find("> stop at the end: camera 2 was left scanning"), std::string::npos) << child.out;
    EXPECT_EQ(child.out.find("> zoom in"), std::string::npos) << child.out;
    // Neither stop went out: the end names each camera, a line each.
    for (const char *camera : {"camera 1", "camera 2"})
        EXPECT_NE(child.err.find(std::string("tavo-ptz: ") + camera +
                                 " may still be moving: the stop at the end could not go out (ptz_set_move(0x0000) = 1: "
                                 "write: Input/output error)\n"),
                  std::string::npos)
            << camera << "\n" << child.err;
}

// What misleads is said: the port of one's own terminal, and a change of
// address with the menu open (the module's menu mode is for the whole line).
// An exclusive hold (TIOCEXCL) found on a port with no lock, as a host that
// was killed leaves it, or one that locks nothing: the port is used, so the
// camera can still be stopped, it is said, and the hold is left as found.
// Settings another host makes while the sniffer listens stay theirs.
TEST_F(PortAsFound, AnotherHostsHoldAndSettingsAreTheirs)
{
#ifdef TAVO_TESTS_EMULATED
    GTEST_SKIP() << "qemu-arm in user mode does not pass the exclusive hold's query on";
#else
    ASSERT_EQ(ioctl(far_.line, TIOCEXCL), 0);
    const Result r = run(tool({"send", "--port", far_.path, "--address", "1", "stop"}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("ptz_set_move(0x0000) = 1"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("has an exclusive hold (TIOCEXCL) but no lock"), std::string::npos) << r.err;
    int exclusive = 0;
    ASSERT_EQ(ioctl(far_.line, TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 1) << "the hold found was lifted";
    ASSERT_EQ(ioctl(far_.line, TIOCNXCL), 0);
#endif
    Child sniff(tool({"sniff", "--port", far_.path}));
    ASSERT_FALSE(sniff.read_line().empty()) << sniff.err;
    termios recorder = far_.found;
    cfmakeraw(&recorder);
    cfsetspeed(&recorder, B38400);
    ASSERT_EQ(tcsetattr(far_.line, TCSANOW, &recorder), 0);
    termios set{};
    ASSERT_EQ(tcgetattr(far_.line, &set), 0);
    EXPECT_EQ(sniff.stop(SIGINT).status, 0);
    termios after{};
    ASSERT_EQ(tcgetattr(far_.line, &after), 0);
    EXPECT_EQ(cfgetospeed(&after), cfgetospeed(&set)) << "the recorder's settings were undone";
    EXPECT_EQ(after.c_lflag, set.c_lflag);
}

// Settings another program makes on the port while a session holds it are
// theirs: the session's end leaves them, whichever part of them it changed.
TEST(PortGivenBack, SettingsSomeoneElseMadeMeanwhileStay)
{
    struct Change {
        const char *what;
        void (*change)(termios &);
    };
    const Change changes[] = {
        {"the speed", [](termios &t) { cfsetspeed(&t, B38400); }},
        {"the local modes alone", [](termios &t) { t.c_lflag |= ICANON; }},
        {"VMIN alone", [](termios &t) { t.c_cc[VMIN] = 5; }},
    };
    for (const Change &c : changes) {
        PortFarFromModule far;
        ASSERT_TRUE(far.ready());
        Child child(tool({"run", "--port", far.path, "--address", "1", "-"}));
        child.feed("stop\n");
        ASSERT_TRUE(child.wait_for("ptz_set_move(0x0000) = 1")) << c.what << "\n" << child.out << child.err;
        termios theirs{};
        ASSERT_EQ(tcgetattr(far.line, &theirs), 0);
        c.change(theirs);
        ASSERT_EQ(tcsetattr(far.line, TCSANOW, &theirs), 0);
        termios set{};
        ASSERT_EQ(tcgetattr(far.line, &set), 0);
        child.close_input();
        EXPECT_EQ(child.wait(), 0) << c.what << "\n" << child.err;
        termios after{};
        ASSERT_EQ(tcgetattr(far.line, &after), 0);
        EXPECT_TRUE(tavo::same_line_settings(after, set)) << c.what << ": someone else's settings were undone";
    }
}

// The end says what it stops each camera for: a drive outranks a lens drive
// left with it, whichever came first.
TEST_F(PortAsFound, TheEndNamesWhatEachCameraWasLeftDoing)
{
    struct End {
        std::vector<std::string> requests;
        const char *heading;
    };
    const End ends[] = {
        {{"move", "left"}, "> stop at the end: camera 1 was left moving\n"},
        {{"iris", "open"}, "> stop at the end: camera 1's lens was left driving\n"},
        {{"move", "left", "zoom", "in"}, "> stop at the end: camera 1 was left moving\n"},
        {{"zoom", "in", "move", "up"}, "> stop at the end: camera 1 was left moving\n"},
    };
    for (const End &e : ends) {
        std::vector<std::string> args = {"send", "--port", far_.path, "--address", "1"};
        args.insert(args.end(), e.requests.begin(), e.requests.end());
        const Result r = run(tool(args));
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(count(r.out, "> stop at the end: "), 1u) << r.out;
        EXPECT_NE(r.out.find(e.heading), std::string::npos) << r.out;
    }
    EXPECT_TRUE(far_.as_found());
}

// Every menu left open is closed at the end on its own camera, also one
// the module's line-wide menu mode no longer knows of.
TEST_F(PortAsFound, EveryMenuLeftOpenIsClosedOnItsCamera)
{
    const Result r =
        run(tool({"send", "--port", far_.path, "--address", "1", "menu", "open", "address", "2", "menu", "close"}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("> menu close at the end: the menu was left open on camera 1\nptz_set_address("),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("left open on camera 2"), std::string::npos) << r.out;
}

// A port named in bytes that are no UTF-8 still gives JSON, the bytes shown
// as U+FFFD.
TEST_F(CameraAtOne, JsonNamesAPortInBytesThatAreNoUtf8)
{
    const std::string odd = scratch_ / "cam\xff";
    ASSERT_EQ(symlink(pty_.c_str(), odd.c_str()), 0);
    const Result r = run(tool({"send", "--json", "--port", odd, "--address", "1", "stop"}));
    EXPECT_EQ(r.status, 0) << r.err;
    const auto objects = json_lines<nlohmann::json>(r.out);
    ASSERT_FALSE(objects.empty()) << r.out;
    EXPECT_NE(objects[0].at("port").get<std::string>().find("cam\xef\xbf\xbd"), std::string::npos) << r.out;
}

TEST_F(PortAsFound, WarningsForOwnTerminalAndAMenuLeftOpen)
{
    const Result own = run({"/bin/sh", "-c", kTool + " --module " + kModule + " send --port " + far_.path +
                                                 " --address 1 stop < " + far_.path});
    EXPECT_EQ(own.status, 0) << own.err;
    EXPECT_NE(own.err.find("--port " + far_.path + " is this terminal"), std::string::npos) << own.err;

    const Result menu =
        run(tool({"send", "--port", far_.path, "--address", "1", "menu", "open", "address", "2", "move", "left"}));
    EXPECT_EQ(menu.status, 0) << menu.err;
    EXPECT_EQ(count_lines(menu.err), 1) << menu.err;
    EXPECT_NE(menu.err.find("address 2: the menu opened on camera 1 is still open"), std::string::npos) << menu.err;
    // The end closes it where it was opened.
    EXPECT_NE(menu.out.find("> menu close at the end: the menu was left open on camera 1\nptz_set_address("),
              std::string::npos)
        << menu.out;
    // Bound again to the camera the menu is open on: nothing to warn of.
    const Result same =
        run(tool({"send", "--port", far_.path, "--address", "1", "menu", "open", "address", "1", "menu", "close"}));
    EXPECT_EQ(same.status, 0) << same.err;
    EXPECT_EQ(same.err, "");
    EXPECT_TRUE(far_.as_found());
}

// A line whose output is held (flow control, as tcflow(TCOOFF) does) takes
// no stop: the tool says which cameras may still be moving and exits 1, the
// port is given back as found, and the joystick gives the terminal back too.
TEST_F(PortAsFound, AStopThatCannotGoOutIsSaidAndTheTerminalComesBack)
{
    {
        Child child(tool({"run", "--port", far_.path, "--address", "1", "-"}));
        child.feed("move left\n");
        ASSERT_TRUE(child.wait_for("ptz_set_move(0x0001) = 1")) << child.out << child.err;
        ASSERT_EQ(tcflow(far_.line, TCOOFF), 0);
        child.signal(SIGINT);
        EXPECT_EQ(child.wait(3000), 1) << child.out << child.err;
        EXPECT_NE(child.err.find("camera 1 may still be moving"), std::string::npos) << child.err;
        ASSERT_EQ(tcflow(far_.line, TCOON), 0);
        EXPECT_TRUE(far_.as_found());
    }
    ScratchDir scratch;
    Tmux tmux("held-line");
    ASSERT_TRUE(tmux.start("j", 110, 40,
                           kTool + " --module " + kModule + " joystick --port " + far_.path +
                               " --address 1 --release 5000 2> " + (scratch / "err") + "; echo $? > " +
                               (scratch / "status") + "; stty -a > " + (scratch / "stty") + "; sleep 30"));
    EXPECT_NE(tmux.wait_for("j", "speed 50").find("speed 50"), std::string::npos);
    ASSERT_TRUE(tmux.keys("j", {"Right"}));
    EXPECT_NE(tmux.wait_for("j", "held  move right").find("held  move right"), std::string::npos);
    ASSERT_EQ(tcflow(far_.line, TCOOFF), 0);
    const pid_t joystick = tmux.program_pid("j");
    ASSERT_GT(joystick, 0);
    kill(joystick, SIGINT);
    for (int i = 0; i < 50 && access((scratch / "stty").c_str(), R_OK) != 0; ++i)
        pause_ms(100);
    pause_ms(100);
    int status = -1;
    std::ifstream(scratch / "status") >> status;
    std::stringstream err, stty;
    err << std::ifstream(scratch / "err").rdbuf();
    stty << std::ifstream(scratch / "stty").rdbuf();
    ASSERT_EQ(tcflow(far_.line, TCOON), 0);
    EXPECT_EQ(status, 1) << err.str();
    EXPECT_NE(err.str().find("camera 1 may still be moving"), std::string::npos) << err.str();
    // The terminal is the user's again: lines and echo, not the joystick's keys.
    EXPECT_NE(stty.str().find(" icanon"), std::string::npos) << stty.str();
    EXPECT_NE(stty.str().find(" echo "), std::string::npos) << stty.str();
    EXPECT_TRUE(far_.as_found());
}

TEST_F(CameraAtOne, PortIsGivenBackAfterSend)
{
    ASSERT_EQ(run(tool({"send", "--port", port(), "--address", "1", "stop"})).status, 0);
    // The camera still holds its side open, so an exclusive hold left behind
    // would lock every later host out.
    const int fd = open(port().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
#ifndef TAVO_TESTS_EMULATED
    // qemu-arm in user mode does not pass this query on to the kernel; the
    // native suite asks it.
    int exclusive = -1;
    ASSERT_EQ(ioctl(fd, TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 0);
#endif
    EXPECT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
    close(fd);
    ASSERT_EQ(run(tool({"send", "--port", port(), "--address", "1", "stop"})).status, 0);
}

TEST_F(CameraAtOne, PortHeldByAnotherProcessIsRefused)
{
    const int held = open(port().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
    const Result r = run(tool({"send", "--port", port(), "--address", "1", "stop"}));
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("held by another process"), std::string::npos) << r.err;
    close(held);
    pause_ms(100);
    EXPECT_TRUE(camera_log().empty());
}

TEST_F(CameraAtOne, BadInputIsOneLineExitTwoAndNothingSent)
{
    const std::string not_tty = scratch_ / "plain";
    std::ofstream(not_tty) << "x";
    const BadInput cases[] = {
        {{"send", "--port", port(), "--address", "1", "jump"}, "unknown request"},
        {{"send", "--port", port(), "--address", "1", "move", "sideways"}, "unknown word \"sideways\""},
        {{"send", "--port", port(), "--address", "1", "speed", "101"}, "101 is not in 0..100"},
        {{"send", "--port", port(), "--address", "1", "speed", "-1"}, "-1 is not in 0..100"},
        {{"send", "--port", port(), "--address", "1", "stop", "scan", "7"}, "7 is not in 0..6"},
        {{"send", "--port", port(), "--address", "0", "stop"}, "address"},
        {{"send", "--port", port(), "--address", "129", "stop"}, "address"},
        {{"send", "--port", port(), "--address", "-255", "preset", "go", "2", "scan", "3"}, "address -255 is not in 1..128"},
        {{"send", "--port", port(), "--address", "-1", "stop"}, "address -1 is not in 1..128"},
        {{"joystick", "--port", port(), "--address", "-1"}, "address -1 is not in 1..128"},
        {{"send", "--port", scratch_ / "missing", "--address", "1", "stop"}, "No such file"},
        {{"send", "--port", not_tty, "--address", "1", "stop"}, "not a terminal"},
        {{"send", "--port", "/dev/null", "--address", "1", "stop"}, "not a terminal"},
        {{"send", "--port", "/dev/ptmx", "--address", "1", "stop"}, "port /dev/ptmx makes a new pseudo-terminal"},
        {{"camera", "--port", "/dev/ptmx"}, "port /dev/ptmx makes a new pseudo-terminal"},
        {{"send", "--port", port(), "--address", "1"}, "no request"},
        {{"send", "--port", port(), "stop"}, "--address is required"},
        {{"run", "--port", port(), "--address", "1", scratch_ / "no-script"}, "cannot read"},
        {{"run", "--port", port(), "--address", "1", scratch_.path()}, "Is a directory"},
        {{"camera", "--address", "300"}, "address"},
        {{"camera", "--link", not_tty}, "not a symbolic link"},
        {{"camera", "--port", scratch_ / "missing"}, "No such file"},
        {{"camera", "--port", not_tty}, "not a terminal"},
        {{"camera", "--port", port(), "--link", scratch_ / "link"}, "excludes"},
    };
    for (const BadInput &c : cases) {
        const Result r = run(tool(c.args));
        EXPECT_EQ(r.status, 2) << c.args.back() << ": " << r.err;
        EXPECT_EQ(count_lines(r.err), 1) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "") << "nothing done";
    }
    // A script in a regular file is checked whole first (a stream is made
    // line by line: scripts_test.cpp).
    const std::string script = scratch_ / "script.txt";
    std::ofstream(script) << "stop\nfly\n";
    const Result bad_script = run(tool({"run", "--port", port(), "--address", "1", script}));
    EXPECT_EQ(bad_script.status, 2);
    EXPECT_NE(bad_script.err.find("line 2"), std::string::npos) << bad_script.err;
    EXPECT_EQ(bad_script.out, "");
    const Result redirected = run({"/bin/sh", "-c", kTool + " --module " + kModule + " run --port " +
                                                                           port() + " --address 1 - < " + script});
    EXPECT_EQ(redirected.status, 2);
    EXPECT_NE(redirected.err.find("line 2"), std::string::npos) << redirected.err;
    pause_ms(100);
    EXPECT_TRUE(camera_log().empty()) << "a bad script sends none of its requests";
}

TEST(BenchToolAlone, MissingModuleOrSymbolIsOneLineExitTwo)
{
    Result r = run({kTool, "--module", "/nonexistent/libtavo_cctv.so", "info"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "tavo-ptz: module not found: /nonexistent/libtavo_cctv.so\n");

    // A real shared object that is not the module: libc has none of its entry points.
    r = run({kTool, "--module", TAVO_NOT_A_MODULE, "info"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("lacks entry point ptz_get_module_info"), std::string::npos) << r.err;
    EXPECT_EQ(count_lines(r.err), 1) << r.err;
}

// Without --module the tool in the build tree finds the module one level up
// (build/native/libtavo_cctv.so for build/native/tools/tavo-ptz).
TEST(BenchToolAlone, WithoutModuleTheBuildTreesModuleIsFound)
{
#ifdef TAVO_TESTS_EMULATED
    GTEST_SKIP() << "the emulated tool is started through a script of its own";
#else
    const Result r = run({kTool, "info"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "module:   " + std::filesystem::canonical(kModule).string());
#endif
}

TEST(BenchToolAlone, InfoSpellsOutTheLineSettings)
{
    const Result r = run({kTool, "--module", kModule, "info"});
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char *want : {"name:     P/T/Z Module", "version:  1.00", "protocol: TAVO-CCTV",
                             "line:     9600 baud, 8 data bits", "\n   0: 13  line speed, termios: 9600 baud\n",
                             "\n   1: 48  character size, termios: 8 data bits\n", "\n   2: 0\n", "17: 1"})
        EXPECT_NE(r.out.find(want), std::string::npos) << want << "\n" << r.out;
}

TEST(BenchToolAlone, EverySubcommandHasHelp)
{
    // Every subcommand the tool lists.
    const Result all = run({kTool, "--help"});
    ASSERT_EQ(all.status, 0) << all.err;
    std::istringstream lines(all.out.substr(all.out.find("Subcommands:")));
    std::vector<std::string> subcommands;
    std::string line;
    std::getline(lines, line);
    while (std::getline(lines, line) && line.rfind("  ", 0) == 0)
        subcommands.push_back(line.substr(2, line.find(' ', 2) - 2));
    ASSERT_GE(subcommands.size(), 7u) << all.out;
    for (const std::string &sub : subcommands) {
        const Result r = run({kTool, sub, "--help"});
        EXPECT_EQ(r.status, 0) << sub;
        // Its own help, not the tool's.
        const size_t usage = r.out.find("Usage: ");
        ASSERT_NE(usage, std::string::npos) << sub << r.out;
        EXPECT_NE(r.out.substr(usage, r.out.find('\n', usage) - usage).find(" " + sub + " [OPTIONS]"), std::string::npos)
            << sub << r.out;
        // It ends with what each exit status means to it, each once.
        const size_t statuses = r.out.find("\nExit status:\n");
        ASSERT_NE(statuses, std::string::npos) << sub << r.out;
        for (const char *status : {"\n  0      ", "\n  1      ", "\n  2      ", "\n  128+N  "})
            EXPECT_EQ(count(r.out.substr(statuses), status), 1u) << sub << ": \"" << status + 1 << "\"\n" << r.out;
    }
    // The help names the bits each request sends.
    const Result send = run({kTool, "send", "--help"});
    const auto line_with = [&](const std::string &name) {
        const size_t at = send.out.find("  " + name + " ");
        return at == std::string::npos ? std::string() : send.out.substr(at, send.out.find('\n', at) - at);
    };
    EXPECT_NE(line_with("move down-left").find("ptz_set_move(0x0009)"), std::string::npos) << send.out;
    EXPECT_NE(line_with("iris open").find("ptz_set_control(0x0200)"), std::string::npos) << send.out;
    EXPECT_NE(line_with("focus far").find("ptz_set_control(0x0080)"), std::string::npos) << send.out;
}

// The camera at address 1, and tmux for the joystick.
class FrontEnds : public CameraAtOne {
protected:
    Tmux tmux_{"ends"};
};

// send, run and the joystick are front ends of one session, with one end: a
// signal, an error and the end of the input each leave a stop on the line
// after a lens drive, the menu closed, and the port as it was found.
TEST_F(FrontEnds, EveryFrontEndEndsTheSessionTheSameWay)
{
    enum How { EndOfInput, Signal, Error };
    struct Ending {
        const char *front;
        How how;
        int status;
    };
    const Ending endings[] = {
        {"send", EndOfInput, 0},     {"send", Signal, 128 + SIGHUP},     {"run", EndOfInput, 0},
        {"run", Signal, 128 + SIGTERM}, {"run", Error, 2},               {"joystick", EndOfInput, 0},
        {"joystick", Signal, 128 + SIGTERM},
    };
    termios found{};
    {
        const int fd = open(port().c_str(), O_RDWR | O_NOCTTY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(tcgetattr(fd, &found), 0);
        close(fd);
    }
    const std::string status_file = scratch_ / "status";
    std::vector<std::string> want;
    int session = 0;
    for (const Ending &e : endings) {
        const std::string front = e.front;
        const std::string what = front + (e.how == EndOfInput ? " at the end of its input" : e.how == Signal ? " on a signal" : " after an error");
        int status = -1;
        std::string out;
        if (front == "send") {
            std::vector<std::string> args = {"send", "--port", port(), "--address", "1", "menu", "open", "zoom", "in"};
            if (e.how == Signal) {
                args.insert(args.end(), {"wait", "10s"});
                Child child(tool(args));
                ASSERT_TRUE(child.wait_for("wait 10000 ms")) << child.out << child.err;
                child.signal(SIGHUP);
                status = child.wait(3000);
                out = child.out;
                EXPECT_NE(out.find("> stop on SIGHUP: camera 1's lens was left driving"), std::string::npos) << out;
            } else {
                const Result r = run(tool(args));
                status = r.status;
                out = r.out;
            }
        } else if (front == "run") {
            Child child(tool({"run", "--port", port(), "--address", "1", "-"}));
            child.feed(std::string("menu open\nzoom in\n") + (e.how == Error ? "fly\n" : "") +
                       (e.how == Signal ? "wait 10s\n" : ""));
            if (e.how == Signal) {
                ASSERT_TRUE(child.wait_for("wait 10000 ms")) << child.out << child.err;
                child.signal(SIGTERM);
            } else {
                child.close_input();
            }
            status = child.wait(3000);
            out = child.out;
        } else {
            const std::string name = "j" + std::to_string(++session);
            unlink(status_file.c_str());
            ASSERT_TRUE(tmux_.start(name, 110, 40,
                                    kTool + " --module " + kModule + " joystick --port " + port() +
                                        " --address 1 --release 5000; echo $? > " + status_file + "; sleep 30"));
            const auto shown = [&](const char *text) { return tmux_.wait_for(name, text).find(text) != std::string::npos; };
            ASSERT_TRUE(shown("speed 50"));
            ASSERT_TRUE(tmux_.keys(name, {"m"}));
            ASSERT_TRUE(shown("menu  open"));
            ASSERT_TRUE(tmux_.keys(name, {"z"}));
            ASSERT_TRUE(shown("held  zoom in"));
            if (e.how == Signal) {
                const pid_t joystick = tmux_.program_pid(name);
                ASSERT_GT(joystick, 0);
                kill(joystick, SIGTERM);
            } else {
                ASSERT_TRUE(tmux_.keys(name, {"q"}));
            }
            for (int i = 0; i < 50 && access(status_file.c_str(), R_OK) != 0; ++i)
                pause_ms(100);
            pause_ms(100);
            std::ifstream(status_file) >> status;
        }
        EXPECT_EQ(status, e.status) << what << "\n" << out;
        if (!out.empty()) {
            EXPECT_NE(out.find("> menu close "), std::string::npos) << what << "\n" << out;
        }
        // The port as found: its settings, and no hold left on it.
        const int fd = open(port().c_str(), O_RDWR | O_NOCTTY);
        ASSERT_GE(fd, 0);
        termios now{};
        ASSERT_EQ(tcgetattr(fd, &now), 0);
        EXPECT_TRUE(tavo::same_line_settings(now, found)) << what;
        EXPECT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0) << what;
        close(fd);
        // The menu opened, the zoom, the stop, the menu closed.
        want.push_back(hex_bytes(make_frame(1, 0x28, 4, 0)));
        want.push_back(hex_bytes(make_frame(1, 0x24, 1, 0)));
        for (const std::string &f : stop_frames(1))
            want.push_back(f);
        want.push_back(hex_bytes(make_frame(1, 0x28, 5, 17)));
    }
    EXPECT_EQ(frames(), want);
}

} // namespace
