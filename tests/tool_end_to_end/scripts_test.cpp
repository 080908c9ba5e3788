// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
// Requests as scripts: a script through run reaches the camera as the
// protocol says, send takes requests as words or quoted, a stream is made
// line by line as it arrives, numbers and durations read one way, and every
// request in the help works as typed.
#include <chrono>
#include <fcntl.h>
#include <optional>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ptz/input/requests.h"
#include "support/frame_decoder.h"
#include "tool_test_support.h"

namespace {

using namespace tooltest;
using tavo::make_frame;
using tavo::hex_bytes;


TEST_F(CameraAtOne, ScriptReachesTheCameraAsTheProtocolSays)
{
    const std::string script = "# a tour\n"
                               "speed 90\n"
                               "move left\n"
                               "move down-right\n"
                               "stop\n"
                               "zoom in\n"
                               "iris close   # comment after a request\n"
                               "\n"
                               "preset save 9\n"
                               "preset go 9\n"
                               "scan 6\n"
                               "menu open\n"
                               "move up\n"
                               "move down-left\n"
                               "move up-left\n"
                               "menu close\n"
                               "move-bits 0x400\n"
                               "control-bits 0x250\n"
                               "move right --for 50ms\n";
    const Result r = run(tool({"run", "--port", port(), "--address", "1", "-"}), script);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("ptz_preset_move(9) = 9"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("ptz_preset_input(9) = -1"), std::string::npos) << r.out;
    pause_ms(200);

    const std::vector<tavo::FrameBytes> halt = {make_frame(1, 0x13, 0, 0), make_frame(1, 0x14, 0, 0)};
    const std::vector<tavo::FrameBytes> stop = {halt[0], halt[1], make_frame(1, 0x24, 4, 0), make_frame(1, 0x25, 4, 0),
                                                make_frame(1, 0x23, 5, 0)};
    std::vector<tavo::FrameBytes> want = {make_frame(1, 0x18, 2, 6), make_frame(1, 0x18, 3, 6),
                                          make_frame(1, 0x18, 0, 6)};
    want.insert(want.end(), stop.begin(), stop.end());
    for (const auto &f : {make_frame(1, 0x24, 1, 0), make_frame(1, 0x23, 2, 0), make_frame(1, 0x1D, 0, 9), halt[0],
                          halt[1], make_frame(1, 0x0B, 10, 0), make_frame(1, 0x0C, 10, 0), make_frame(1, 0x11, 0, 9),
                          make_frame(1, 0x11, 1, 6), make_frame(1, 0x28, 4, 0), make_frame(1, 0x28, 2, 0),
                          make_frame(1, 0x28, 255, 0), make_frame(1, 0x28, 6, 0), make_frame(1, 0x28, 5, 17),
                          make_frame(1, 0x11, 1, 255), make_frame(1, 0x24, 1, 0), make_frame(1, 0x25, 0, 0),
                          make_frame(1, 0x23, 3, 0), make_frame(1, 0x18, 3, 6)})
        want.push_back(f);
    want.insert(want.end(), stop.begin(), stop.end());

    const auto log = camera_log();
    EXPECT_EQ(logged_bytes(log), hex(want));
    for (const auto &l : log) {
        EXPECT_EQ(l.at("address").get<int>(), 1);
        EXPECT_TRUE(l.at("t_ms").is_number());
        EXPECT_TRUE(l.at("time").is_string());
        EXPECT_EQ(l.size(), 8u) << l.dump();
    }
    EXPECT_NE(camera_out_.find("presets: 9="), std::string::npos) << camera_out_;
    EXPECT_NE(camera_out_.find("menu:   closed, last key down-left"), std::string::npos) << camera_out_;
}

TEST_F(CameraAtOne, SendTakesRequestsAsWordsOrQuoted)
{
    const Result r =
        run(tool({"send", "--port", port(), "--address", "1", "speed", "10", "move up --for 10ms", "zoom", "out"}));
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("ptz_set_speed(10) = 0"), std::string::npos) << r.out;
    pause_ms(200);
    const auto log = camera_log();
    // The zoom was left driving: the end of the requests stops it.
    EXPECT_EQ(logged_bytes(log),
              hex({make_frame(1, 0x18, 1, 1), make_frame(1, 0x13, 0, 0), make_frame(1, 0x14, 0, 0),
                   make_frame(1, 0x24, 4, 0), make_frame(1, 0x25, 4, 0), make_frame(1, 0x23, 5, 0),
                   make_frame(1, 0x24, 0, 0), make_frame(1, 0x13, 0, 0), make_frame(1, 0x14, 0, 0),
                   make_frame(1, 0x24, 4, 0), make_frame(1, 0x25, 4, 0), make_frame(1, 0x23, 5, 0)}));
}

TEST_F(CameraAtOne, AStreamedScriptIsMadeLineByLineAsItArrives)
{
    const std::string fifo = scratch_ / "requests";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const bool from_stdin : {true, false}) {
        Child child(tool({"run", "--port", port(), "--address", "1", from_stdin ? "-" : fifo}));
        int writer = -1;
        if (!from_stdin) {
            // The tool opens its end without waiting for a writer.
            for (int i = 0; i < 250 && writer < 0; ++i, pause_ms(20))
                writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            ASSERT_GE(writer, 0) << strerror(errno);
        }
        const auto feed = [&](const std::string &line) {
            if (from_stdin)
                child.feed(line);
            else
                ASSERT_EQ(write(writer, line.data(), line.size()), static_cast<ssize_t>(line.size()));
        };
        // A slow start (a loaded machine, sanitizers) is no gap between lines:
        // the first goes once the port is bound. A tool that read its input
        // whole would bind only at the end; the gaps below then show it.
        child.wait_for("ptz_set_address(", 5000);
        // Lines 300 ms apart, whatever the tool does with them meanwhile.
        feed("move left\n");
        pause_ms(300);
        feed("move right # comments stream too\n");
        pause_ms(300);
        feed("fly\n"); // refused; the session goes on
        feed("stop");  // a last line without its newline
        if (!from_stdin)
            close(writer);
        EXPECT_EQ(child.wait(), 2) << child.out << child.err;
        EXPECT_EQ(count_lines(child.err), 1) << child.err;
        EXPECT_NE(child.err.find(std::string(from_stdin ? "" : fifo + ": ") + "line 3: bad request \"fly\""),
                  std::string::npos)
            << child.err;
        EXPECT_NE(child.out.find("> stop\nptz_set_move(0x0000) = 1"), std::string::npos) << child.out;
    }
    const auto log = camera_log();
    ASSERT_EQ(log.size(), 14u);
    for (size_t run = 0; run < 2; ++run) {
        const auto t = [&](size_t i) { return log[run * 7 + i].at("t_ms").get<double>(); };
        EXPECT_EQ(log[run * 7].at("bytes"), hex_bytes(make_frame(1, 0x18, 2, 3)));
        EXPECT_EQ(log[run * 7 + 1].at("bytes"), hex_bytes(make_frame(1, 0x18, 3, 3)));
        // Each line's frames arrive when the line does, not all at the end
        // (0 ms apart). The camera stamps what it reads, which on a loaded
        // or emulated machine bunches up: half the 300 ms is margin enough.
        EXPECT_GT(t(1) - t(0), 150) << "run " << run;
        EXPECT_GT(t(2) - t(1), 150) << "run " << run;
    }
}

TEST_F(CameraAtOne, DurationsAndNumbersReadOneWay)
{
    struct Timed {
        std::vector<std::string> requests;
        double low_ms, high_ms; // from the drive to the first halt
    };
    const Timed timed[] = {
        {{"move", "left", "--for", "1"}, 0, 150}, // a bare number is milliseconds
        {{"move", "left", "--for", "300ms"}, 250, 600},
        {{"move", "left", "--for", "0.3s"}, 250, 600},
        {{"move", "left", "wait", "0.3s", "stop"}, 250, 600},
        {{"move", "left", "wait", "0300", "stop"}, 250, 600}, // decimal, not octal
    };
    for (const Timed &c : timed) {
        std::vector<std::string> args = {"send", "--port", port(), "--address", "1"};
        args.insert(args.end(), c.requests.begin(), c.requests.end());
        const Result r = run(tool(args));
        EXPECT_EQ(r.status, 0) << r.out << r.err;
    }
    // Zero-padded addresses are decimal: 010 is ten, 09 nine.
    for (const char *address : {"010", "09"})
        EXPECT_EQ(run(tool({"send", "--port", port(), "--address", address, "preset", "go", "010"})).status, 0);

    const auto log = camera_log();
    ASSERT_EQ(log.size(), std::size(timed) * 6 + 2 * 5);
    for (size_t i = 0; i < std::size(timed); ++i) {
        const double gap = log[i * 6 + 1].at("t_ms").get<double>() - log[i * 6].at("t_ms").get<double>();
        EXPECT_GE(gap, timed[i].low_ms) << timed[i].requests.back();
        EXPECT_LE(gap, timed[i].high_ms) << timed[i].requests.back();
    }
    const size_t presets = std::size(timed) * 6;
    EXPECT_EQ(log[presets].at("address").get<int>(), 10);
    EXPECT_EQ(log[presets + 4].at("bytes"), hex_bytes(make_frame(10, 0x11, 0, 10)));
    EXPECT_EQ(log[presets + 5].at("address").get<int>(), 9);
}

TEST(RequestsTyped, BadNumbersAndDurationsAreRefusedWithTheReason)
{
    struct Bad {
        std::vector<std::string> args;
        const char *says;
    };
    const Bad cases[] = {
        {{"send", "--port", "/dev/null", "--address", "0", "stop"}, "address 0 is not in 1..128"},
        {{"send", "--port", "/dev/null", "--address", "0200", "stop"}, "address 0200 is not in 1..128"},
        {{"send", "--port", "/dev/null", "--address", "0x10", "stop"}, "address 0x10 is not a decimal number"},
        {{"send", "--port", "/dev/null", "--address", "one", "stop"}, "address one is not a number"},
        {{"send", "--port", "/dev/null", "--address", "1", "move", "left", "--for", "nan"}, "nan is not a number"},
        {{"send", "--port", "/dev/null", "--address", "1", "move", "left", "--for", "inf"}, "inf is not a number"},
        {{"send", "--port", "/dev/null", "--address", "1", "move", "left", "--for", "-1s"}, "-1s is negative"},
        {{"send", "--port", "/dev/null", "--address", "1", "wait", "nan"}, "nan is not a number"},
        {{"send", "--port", "/dev/null", "--address", "1", "wait", "-5"}, "-5 is negative"},
        {{"send", "--port", "/dev/null", "--address", "1", "wait", "2h"}, "2h is not a number"},
        {{"send", "--port", "/dev/null", "--address", "1", "speed", "0x10"}, "0x10 is not a decimal number"},
        {{"send", "--port", "/dev/null", "--address", "1", "scan", "08"}, "08 is not in 0..6"},
        {{"camera", "--noise", "nan"}, "nan is not a number"},
        {{"camera", "--noise", "1.5"}, "1.5 is not in 0..1"},
        {{"camera", "--seed", "-1"}, "-1 is not in 0..4294967295"},
        {{"joystick", "--port", "/dev/null", "--address", "1", "--release", "10"}, "10 is not in 50..5000"},
        {{"joystick", "--port", "/dev/null", "--address", "1", "--release", "0x200"}, "--release: 0x200 is not a number"},
        {{"send", "--port", "/dev/null", "--port", "/dev/null", "--address", "1", "stop"}, "--port is given 2 times"},
        {{"run", "--port", "/dev/null", "--address", "1", "--address", "2", "-"}, "--address is given 2 times"},
        {{"sned", "--port", "/dev/null"}, "unknown subcommand \"sned\""},
    };
    for (const Bad &c : cases) {
        const Result r = run(tool(c.args));
        EXPECT_EQ(r.status, 2) << c.says << "\n" << r.err;
        EXPECT_EQ(count_lines(r.err), 1) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
}

TEST(RequestsTyped, EveryRequestInTheHelpWorksAsSeparateWords)
{
    // Every form of the request table is in send --help, and works typed as
    // a person would, a word an argument: a placeholder gets a value, and a
    // move that may be timed is tried with --for too.
    const Result help = run({kTool, "send", "--help"});
    ASSERT_EQ(help.status, 0);
    std::vector<std::string> requests;
    for (const tavo::RequestForm &f : tavo::request_forms()) {
        const std::string form = tavo::spelled(f);
        EXPECT_NE(help.out.find("  " + form + " "), std::string::npos) << form << "\n" << help.out;
        std::string typed = std::string(f.verb) + (f.word != nullptr ? std::string(" ") + f.word : "");
        switch (f.arg) {
        case tavo::Arg::Number: typed += " " + std::to_string(f.lo); break;
        case tavo::Arg::Address: typed += " 1"; break;
        case tavo::Arg::Bits: typed += " 0x0"; break;
        case tavo::Arg::Duration: typed += " 10ms"; break;
        case tavo::Arg::None: break;
        }
        requests.push_back(typed);
        if (f.may_hold())
            requests.push_back(typed + " --for 10ms");
    }
    ASSERT_GE(requests.size(), 30u);
    std::vector<std::string> words;
    for (const std::string &r : requests) {
        std::istringstream in(r);
        for (std::string w; in >> w;)
            words.push_back(w);
    }
    EXPECT_EQ(tavo::group_requests(words), requests);

    PortFarFromModule port;
    ASSERT_TRUE(port.ready());
    std::vector<std::string> args = {"send", "--port", port.path, "--address", "1"};
    args.insert(args.end(), words.begin(), words.end());
    const Result r = run(tool(args));
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    size_t at = 0;
    for (const std::string &req : requests) {
        at = r.out.find("> " + req + "\n", at);
        EXPECT_NE(at, std::string::npos) << req << "\n" << r.out;
    }
}

TEST(RequestsTyped, HelpAndOptionsSayWhatTheyTake)
{
    const Result send = run({kTool, "send", "--help"});
    EXPECT_NE(send.out.find("send [OPTIONS] REQUEST...\n"), std::string::npos) << send.out;
    // The joystick's release times take units like every other duration:
    // taken, the refusal is the next check's (keys from no terminal).
    for (const char *release : {"1s", "800ms", "0.5s", "300"}) {
        const Result r =
            run(tool({"joystick", "--port", "/dev/null", "--address", "1", "--release", release}));
        EXPECT_EQ(r.status, 2) << release;
        EXPECT_NE(r.err.find("standard input is not a terminal"), std::string::npos) << release << ": " << r.err;
        EXPECT_EQ(r.err.find("--release"), std::string::npos) << release << ": " << r.err;
    }
}

} // namespace
