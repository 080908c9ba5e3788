// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
// The port's lock file, as UUCP, minicom and the recorders' daemons take it
// (/var/lock/LCK..pts_N, the pid as ten characters and a newline): a live
// one is honoured by every subcommand that holds the port, naming its pid;
// one whose process is gone is cleared; what names no process is left and
// refused; the tool takes its own while it holds the port and removes it at
// every ending (the endings themselves are checked by as_found(), which
// every test of an ending asks).
#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "tool_test_support.h"

namespace {

using namespace tooltest;

std::string pid_text(long pid)
{
    char text[16];
    (void)std::snprintf(text, sizeof text, "%10ld\n", pid);
    return text;
}

std::string read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_file(const std::string &path, const std::string &content)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

// A process that has ended and been reaped: its pid names no one (until
// the kernel hands it out again, which takes it going round).
long ended_pid()
{
    Child child({"/bin/true"});
    const pid_t pid = child.pid();
    child.wait();
    return pid;
}

// Waits for the lock file to appear, two seconds at most.
bool appears(const std::string &path)
{
    for (int i = 0; i < 200 && !exists(path); ++i)
        pause_ms(10);
    return exists(path);
}

TEST(PortLockFile, ALiveOneIsHonouredAStaleOneClearedAndOneNamingNoProcessLeft)
{
    struct Case {
        const char *what;
        std::string content; // of the lock file found, or none
        int status;
        std::string said;     // in stderr: {lock} and {pid} stand for the file and the pid
        bool left;            // the lock file found is still there, as it was
    };
    const long me = getpid();
    const long gone = ended_pid();
    const int32_t me_binary = static_cast<int32_t>(me);
    const Case cases[] = {
        {"live", pid_text(me), 2, "port {port} is locked by process " + std::to_string(me) + " ({lock})\n", true},
        {"live, binary", std::string(reinterpret_cast<const char *>(&me_binary), sizeof me_binary), 2,
         "port {port} is locked by process " + std::to_string(me) + " ({lock})\n", true},
        {"live, unpadded", std::to_string(me), 2, "is locked by process " + std::to_string(me), true},
        {"stale", pid_text(gone), 0, "", false},
        {"no process", "hello\n", 2,
         "port {port} has a lock file, {lock}, that names no process (if no program uses the port, remove it)\n",
         true},
        {"empty", "", 2, "that names no process", true},
        {"pid 0", pid_text(0), 2, "that names no process", true},
        {"negative", "-5\n", 2, "that names no process", true},
    };
    for (const Case &c : cases) {
        for (const std::vector<std::string> &holds :
             {std::vector<std::string>{"send", "--address", "1", "stop"}, std::vector<std::string>{"camera"}}) {
            PortFarFromModule far;
            ASSERT_TRUE(far.ready());
            write_file(far.lock_file(), c.content);
            std::vector<std::string> args = holds;
            args.insert(args.begin() + 1, {"--port", far.path});
            Child child(tool(args));
            if (holds[0] == "camera" && c.status == 0) {
                EXPECT_TRUE(child.wait_for("virtual camera at")) << c.what << "\n" << child.err;
                child.signal(SIGINT);
            }
            const int status = child.wait(5000);
            std::string said = c.said;
            for (const auto &[key, value] : {std::pair<std::string, std::string>{"{port}", far.path},
                                             std::pair<std::string, std::string>{"{lock}", far.lock_file()}})
                for (size_t at = said.find(key); at != std::string::npos; at = said.find(key))
                    said.replace(at, key.size(), value);
            EXPECT_EQ(status, c.status) << c.what << " " << holds[0] << "\n" << child.err;
            EXPECT_NE(child.err.find(said), std::string::npos) << c.what << " " << holds[0] << "\n" << child.err;
            if (said.empty() && holds[0] == "send") {
                EXPECT_EQ(child.err, "") << c.what;
            }
            // A port another program holds is no usage error: no hint to the help.
            EXPECT_EQ(child.err.find("--help"), std::string::npos) << c.what << "\n" << child.err;
            EXPECT_EQ(exists(far.lock_file()), c.left) << c.what << " " << holds[0];
            if (c.left) {
                EXPECT_EQ(read_file(far.lock_file()), c.content) << c.what << ": the lock file found was changed";
                (void)unlink(far.lock_file().c_str());
            }
            EXPECT_TRUE(far.as_found()) << c.what << " " << holds[0];
        }
    }
}

// A port the tool cannot use (here a file that is no terminal) is refused
// after its lock file was taken: the lock file goes with the refusal.
TEST(PortLockFile, APortThatCannotBeOpenedLeavesNone)
{
    ScratchDir dir;
    const std::string name = "not-a-line-" + std::to_string(getpid());
    const std::string port = dir / name;
    write_file(port, "");
    const std::string lock = std::string("/var/lock/LCK..") + name;
    for (const std::vector<std::string> &holds :
         {std::vector<std::string>{"send", "--address", "1", "stop"}, std::vector<std::string>{"camera"}}) {
        std::vector<std::string> args = holds;
        args.insert(args.begin() + 1, {"--port", port});
        const Result r = run(tool(args));
        EXPECT_EQ(r.status, 2) << holds[0] << "\n" << r.err;
        EXPECT_NE(r.err.find("port " + port + " is not a terminal"), std::string::npos) << r.err;
        EXPECT_FALSE(exists(lock)) << holds[0] << ": the lock file was left";
        (void)unlink(lock.c_str());
    }
}

// The sniffer listens to a line another host holds: its lock file is left
// to it, and the sniffer takes none.
TEST(PortLockFile, TheSnifferNeitherHonoursNorTakesOne)
{
    PortFarFromModule far;
    ASSERT_TRUE(far.ready());
    write_file(far.lock_file(), pid_text(getpid()));
    Child sniff(tool({"sniff", "--port", far.path}));
    EXPECT_TRUE(sniff.wait_for("sniffing")) << sniff.err;
    EXPECT_EQ(sniff.stop(SIGINT).status, 0) << sniff.err;
    EXPECT_EQ(read_file(far.lock_file()), pid_text(getpid()));
    (void)unlink(far.lock_file().c_str());
    Child again(tool({"sniff", "--port", far.path}));
    EXPECT_TRUE(again.wait_for("sniffing")) << again.err;
    EXPECT_FALSE(exists(far.lock_file())) << "the sniffer took a lock file";
    EXPECT_EQ(again.stop(SIGINT).status, 0) << again.err;
}

// While the tool holds the port its lock file holds its pid, readable by
// every program; it is gone at the end, however the session ends; one a
// tool killed outright (SIGKILL, which nothing catches) left is stale, and
// the next session clears it.
TEST(PortLockFile, TheToolTakesOneWhileItHoldsThePortAndRemovesItAtTheEnd)
{
    for (const int ending : {0, SIGTERM, SIGHUP, SIGKILL}) {
        PortFarFromModule far;
        ASSERT_TRUE(far.ready());
        Child session(tool({"run", "-", "--port", far.path, "--address", "1"}));
        ASSERT_TRUE(appears(far.lock_file())) << session.err;
        EXPECT_EQ(read_file(far.lock_file()), pid_text(session.pid()));
        struct stat st{};
        ASSERT_EQ(stat(far.lock_file().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0644u);
        if (ending == 0) {
            EXPECT_EQ(session.wait(5000), 0) << session.err;
        } else {
            session.feed("move left\n");
            ASSERT_TRUE(session.wait_for("ptz_set_move(")) << session.out << session.err;
            session.signal(ending);
            EXPECT_EQ(session.wait(5000), 128 + ending) << session.err;
        }
        if (ending == SIGKILL) {
            EXPECT_TRUE(exists(far.lock_file()));
            const Result next = run(tool({"send", "--port", far.path, "--address", "1", "stop"}));
            EXPECT_EQ(next.status, 0) << next.err;
            // Quietly; the exclusive hold the killed tool left is said.
            EXPECT_EQ(next.err.find("lock file"), std::string::npos) << next.err;
#ifndef TAVO_TESTS_EMULATED
            // qemu-arm does not pass the exclusive-hold query on, so the tool
            // there cannot see the hold to say it.
            EXPECT_NE(next.err.find("has an exclusive hold (TIOCEXCL) but no lock"), std::string::npos) << next.err;
#endif
            EXPECT_FALSE(exists(far.lock_file()));
            continue; // the settings are the killed tool's: nothing gave them back
        }
        EXPECT_TRUE(far.as_found()) << "ending " << ending;
    }
}

} // namespace
