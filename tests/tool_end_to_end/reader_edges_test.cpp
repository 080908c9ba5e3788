// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
// Every reader of what a person types, at its edges: the requests' numbers,
// addresses and durations, and the options' numbers, decimals and
// durations. 0 is taken where 0 is in range, a unit after one digit is a
// unit, and one past each end is refused.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ptz/input/requests.h"
#include "tool_test_support.h"

namespace {

using namespace tooltest;

// The options' readers, through the tool: a value taken lets the tool go on
// to the port, which does not exist (or for the joystick to its keyboard,
// which is no terminal), and say so; a value refused is named.
TEST(OptionReaders, EachOptionIsTakenUpToItsEdgesAndRefusedPastThem)
{
    struct Edge {
        std::vector<std::string> args;
        const char *says; // the one line on stderr
    };
    const std::string missing = "port /nonexistent/port: No such file or directory";
    const std::string no_terminal = "standard input is not a terminal";
    const auto camera = [](std::vector<std::string> options) {
        options.insert(options.begin(), {"camera", "--port", "/nonexistent/port"});
        return options;
    };
    const auto joystick = [](std::vector<std::string> options) {
        options.insert(options.begin(), {"joystick", "--port", "/dev/null", "--address", "1"});
        return options;
    };
    const Edge edges[] = {
        {camera({"--noise", "0"}), missing.c_str()},
        {camera({"--noise", "1"}), missing.c_str()},
        {camera({"--noise", "1.0001"}), "1.0001 is not in 0..1"},
        {camera({"--noise", "-0.0001"}), "-0.0001 is not in 0..1"},
        {camera({"--noise", "0.5", "--seed", "0"}), missing.c_str()},
        {camera({"--noise", "0.5", "--seed", "4294967295"}), missing.c_str()},
        {camera({"--noise", "0.5", "--seed", "4294967296"}), "4294967296 is not in 0..4294967295"},
        {camera({"--address", "128"}), missing.c_str()},
        {camera({"--address", "129"}), "129 is not in 1..128"},
        {joystick({"--release", "50"}), no_terminal.c_str()},
        {joystick({"--release", "5s"}), no_terminal.c_str()},
        {joystick({"--release", "49ms"}), "49ms is not in 50..5000 ms"},
        {joystick({"--release", "5001"}), "5001 is not in 50..5000 ms"},
        {joystick({"--release", "-5"}), "-5 is not in 50..5000 ms"}, // a range not from 0 is named
        {joystick({"--repeat-release", "20ms"}), no_terminal.c_str()},
        {joystick({"--repeat-release", "5000"}), no_terminal.c_str()},
        {joystick({"--repeat-release", "19"}), "19 is not in 20..5000 ms"},
        {{"send", "--port", "/nonexistent/port", "--address", "128", "stop"}, missing.c_str()},
        {{"send", "--port", "/nonexistent/port", "--address", "1", "wait", "0"}, missing.c_str()},
        {{"send", "--port", "/nonexistent/port", "--address", "129", "stop"}, "address 129 is not in 1..128"},
    };
    for (const Edge &e : edges) {
        const Result r = run(tool(e.args));
        std::string typed;
        for (const std::string &a : e.args)
            typed += a + " ";
        EXPECT_EQ(r.status, 2) << typed << "\n" << r.err;
        EXPECT_EQ(count_lines(r.err), 1) << typed << "\n" << r.err;
        EXPECT_NE(r.err.find(e.says), std::string::npos) << typed << "\n" << r.err;
    }
}

} // namespace
