// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
// The tool run as a user other than root under the limits a small recorder
// sets: a thread it cannot start is named, and the tool ends with status 1,
// never by abort(); what needs no thread (the version, the help) still works.
// And on a port that user may not open: the group that may is named.
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "tool_test_support.h"

namespace {

using namespace tooltest;

TEST(UnderLimits, AThreadThatCannotStartIsNamedAndEndsWithStatusOne)
{
    if (!as_other_user_possible())
        GTEST_SKIP() << "switching to another user needs root, setpriv and a tool that user can reach";
#ifdef TAVO_TESTS_EMULATED
    GTEST_SKIP() << "qemu-arm starts threads of its own, which the limit counts";
#endif
    struct Case {
        const char *processes; // the user's limit: the tool's main thread and what it starts
        std::vector<std::string> args;
        int status;
        std::string said; // the whole of stderr
        std::string printed;
    };
    const std::string again = "Resource temporarily unavailable\n";
    const Case cases[] = {
        {"--nproc=1", {"--version"}, 0, "", "tavo-ptz "},
        {"--nproc=1", {"--help"}, 0, "", "Usage:"},
        {"--nproc=1", {"info"}, 1, "tavo-ptz: cannot start a thread to write its output: " + again, ""},
        {"--nproc=1", {"send", "--address", "1", "--port", "/dev/tty"}, 1,
         "tavo-ptz: cannot start a thread to write its output: " + again, ""},
        // The two writers start, the demo's camera cannot.
        {"--nproc=3", {"demo"}, 1, "tavo-ptz: cannot start the virtual camera's thread: " + again, "== identify\n"},
        // The camera too, the line's deadline cannot.
        {"--nproc=4", {"demo"}, 1, "tavo-ptz: cannot keep the line's deadline: " + again, "== identify\n"},
        {"--nproc=5", {"demo"}, 0, "", "all requests put the expected frames on the line"},
    };
    for (const Case &c : cases) {
        std::vector<std::string> args = {"/usr/bin/env"};
#ifdef __SANITIZE_ADDRESS__
        // The leak check at the end starts a thread of its own.
        args.push_back("ASAN_OPTIONS=detect_leaks=0:abort_on_error=1:allow_user_segv_handler=1");
#endif
        const std::vector<std::string> the_tool = tool(c.args);
        args.insert(args.end(), the_tool.begin(), the_tool.end());
        const Result r = run(as_other_user(args, c.processes));
        const std::string what = std::string(c.processes) + " " + c.args.at(0);
        EXPECT_EQ(r.status, c.status) << what << "\n" << r.err;
        EXPECT_EQ(r.err, c.said) << what;
        EXPECT_NE(r.out.find(c.printed), std::string::npos) << what << "\n" << r.out;
    }
}

// A port the user may not open names who may: the group to join when the
// port's mode lets its group use it (read and write; read alone for the
// sniffer), else the mode.
TEST(UnderLimits, APortTheUserMayNotOpenNamesTheGroupThatMay)
{
    if (!as_other_user_possible())
        GTEST_SKIP() << "switching to another user needs root, setpriv and a tool that user can reach";
    const std::string join = "(it belongs to the group dialout: add the user to it, `usermod -aG dialout USER`, and "
                             "log in again, or run as root)";
    struct Case {
        gid_t group;
        mode_t mode;
        const char *command;
        std::string hint;
    };
    const Case cases[] = {
        {20, 0660, "send", join},
        {20, 0640, "sniff", join},
        {20, 0640, "send", "(its mode, 0640, lets its group, dialout, not read and write it: only its owner or root "
                           "can open it)"},
        {5, 0620, "send", "(its mode, 0620, lets its group, tty, not read and write it: only its owner or root can "
                          "open it)"},
        {5, 0620, "sniff", "(its mode, 0620, lets its group, tty, not read it: only its owner or root can open it)"},
        {0, 0660, "send", "(it belongs to the group root: run as root)"},
    };
    for (const Case &c : cases) {
        PortFarFromModule far;
        ASSERT_TRUE(far.ready());
        ASSERT_EQ(chown(far.path.c_str(), 0, c.group), 0);
        ASSERT_EQ(chmod(far.path.c_str(), c.mode), 0);
        std::vector<std::string> args = {c.command, "--port", far.path};
        if (std::string(c.command) == "send")
            args.insert(args.end(), {"--address", "1", "stop"});
        const Result r = run(as_other_user(tool(args)));
        EXPECT_EQ(r.status, 2) << c.command << " " << std::oct << c.mode << "\n" << r.err;
        EXPECT_EQ(r.err, "tavo-ptz: port " + far.path + ": Permission denied " + c.hint + "\n")
            << c.command << " " << std::oct << c.mode;
    }
}

} // namespace
