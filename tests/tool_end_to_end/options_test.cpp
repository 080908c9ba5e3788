// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
// Options mean what they say: none is taken twice, none that needs a partner
// is taken without it, --for in the wrong place names the requests that take
// it, and a word that names nothing is named, even before --help. Each is
// one line on stderr, status 2, and nothing done.
#include <gtest/gtest.h>

#include "tool_test_support.h"

namespace {

using namespace tooltest;

TEST(OptionsMeanWhatTheySay, MisusedOptionsAreRefusedWithTheReason)
{
    PortFarFromModule far;
    ASSERT_TRUE(far.ready());
    const std::string port = far.path;
    struct Case {
        std::vector<std::string> args;
        const char *says;
    };
    const Case cases[] = {
        {{"send", "--json", "--json", "--port", port, "--address", "1", "stop"}, "--json is given 2 times; give it once"},
        // A listener taken would refuse /dev/null as its port, at once.
        {{"camera", "--port", "/dev/null", "--line-rate", "--line-rate"}, "--line-rate is given 2 times; give it once"},
        {{"camera", "--port", "/dev/null", "--log", "/dev/null", "--append", "--append"}, "--append is given 2 times"},
        {{"--module", kModule, "info"}, "--module is given 2 times"}, // tool() gives it once already
        {{"camera", "--port", "/dev/null", "--seed", "3"}, "--seed is given without --noise: it seeds the noise"},
        {{"camera", "--port", "/dev/null", "--append"}, "--append is given without --log: it adds to the log"},
        {{"sniff", "--port", "/dev/null", "--append"}, "--append is given without --log"},
        {{"send", "--port", port, "--address", "1", "zoom", "in", "--for", "2s"},
         "\"zoom in\" takes no --for; it follows move left|right|up|down|up-left|up-right|down-left|down-right"},
        {{"send", "--port", port, "--address", "1", "stop", "--for", "1s"}, "\"stop\" takes no --for; it follows move "},
        {{"send", "--port", port, "--address", "1", "--for", "1s"}, "--for follows the request it times: move "},
        {{"send", "--port", port, "--address", "1", "wait", "3600001"}, "longer than an hour"},
        {{"send", "--port", port, "--address", "1", "move", "left", "--for", "-0"}, "--for -0 is negative"},
        {{"send", "--port", port, "--address", "1", "stop", "fly"}, "unknown request \"fly\" (try 'tavo-ptz send --help')"},
        // Every refusal of the words typed names the help: a number out of range or no number too.
        {{"send", "--port", port, "--address", "1", "speed", "101"}, "101 is not in 0..100 (try 'tavo-ptz send --help')"},
        {{"send", "--port", port, "--address", "1", "speed", "x"}, "x is not a number (try 'tavo-ptz send --help')"},
        // --list excludes every option that chooses a pad or a port; --show
        // the port and the address.
        {{"pad", "--list", "--show"}, "--list excludes --show (try 'tavo-ptz pad --help')"},
        {{"pad", "--list", "--port", port}, "--port excludes --list"},
        {{"pad", "--list", "--address", "1"}, "--address excludes --list"},
        {{"pad", "--list", "--device", "/dev/null"}, "--device excludes --list"},
        {{"pad", "--list", "--map", "/dev/null"}, "--map excludes --list"},
        {{"pad", "--show", "--port", port}, "--port excludes --show"},
        {{"pad", "--show", "--address", "1"}, "--address excludes --show"},
        // Words after a subcommand that takes none.
        {{"camera", "extra"}, "unexpected arguments: extra (try 'tavo-ptz camera --help')"},
        {{"run", "-", "extra", "--port", port, "--address", "1"}, "unexpected arguments: extra (try 'tavo-ptz run --help')"},
        {{"pad", "--port", port, "--address", "1", "extra"}, "unexpected arguments: extra (try 'tavo-ptz pad --help')"},
        {{"sniff", "--port", port, "extra"}, "unexpected arguments: extra (try 'tavo-ptz sniff --help')"},
        {{"joystick", "--port", port, "--address", "1", "extra"}, "unexpected arguments: extra"},
        {{"info", "extra"}, "unexpected arguments: extra (try 'tavo-ptz info --help')"},
        {{"demo", "extra", "words"}, "unexpected arguments: extra words (try 'tavo-ptz demo --help')"},
    };
    for (const Case &c : cases) {
        const Result r = run(tool(c.args));
        EXPECT_EQ(r.status, 2) << c.says << "\n" << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(count_lines(r.err), 1) << r.err;
        EXPECT_EQ(r.out, "") << c.says;
    }
    EXPECT_TRUE(far.as_found()) << "nothing touched the port";

    // --module "" names no file: never the module the tool would find.
    const Result empty = run({kTool, "--module", "", "info"});
    EXPECT_EQ(empty.status, 2) << empty.out;
    EXPECT_EQ(empty.err, "tavo-ptz: module not found: the path is empty\n");

    // An unknown word is named, even when --help follows it.
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{kTool, "pda", "--help"}, std::vector<std::string>{kTool, "pda"}}) {
        const Result r = run(args);
        EXPECT_EQ(r.status, 2) << r.out;
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find("unknown subcommand \"pda\" (the subcommands are info, send, "), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("describe"), std::string::npos) << "the build's own subcommand is not offered\n" << r.err;
    }
}

} // namespace
