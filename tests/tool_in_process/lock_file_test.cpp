// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
// The port's lock file in process: its name from the device (links
// followed), the pid read in the text and the binary form and nothing else,
// and a lock directory the tool cannot write to or that is not there.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "ptz/base/lock_file.h"
#include "tool_test_support.h"

namespace {

using namespace tooltest;

// What body says, run in a child as a user other than root (the test
// runs as root); "child failed" when it could not be run so.
std::string as_other_user_in_child(const std::function<std::string()> &body)
{
    Pipe told;
    const pid_t child = fork();
    if (child == 0) {
        if (setgid(other_user()) != 0 || setuid(other_user()) != 0)
            _exit(3);
        const std::string text = body();
        (void)!write(told.write_end(), text.data(), text.size());
        _exit(0);
    }
    told.close_write_end();
    int status = 0;
    if (waitpid(child, &status, 0) != child || status != 0)
        return "child failed";
    char buf[512] = {};
    (void)!read(told.read_end(), buf, sizeof buf - 1);
    return buf;
}

TEST(LockFile, IsNamedAfterTheDeviceUnderDevWithLinksFollowed)
{
    ScratchDir scratch;
    ASSERT_EQ(symlink("/dev/null", (scratch / "port").c_str()), 0);
    ASSERT_EQ(symlink("/dev/stdin", (scratch / "two-links").c_str()), 0);
    struct Case {
        std::string port, lock;
    };
    const Case cases[] = {
        {"/dev/null", "/d/LCK..null"},
        {scratch / "port", "/d/LCK..null"},
        {"/dev/nosuch/ttyS1", "/d/LCK..nosuch_ttyS1"}, // not there: as named
        {"/dev/ttyS1", "/d/LCK..ttyS1"},
        {"/tmp/nosuch-ttyX", "/d/LCK..nosuch-ttyX"},    // outside /dev: its last name
    };
    for (const Case &c : cases)
        EXPECT_EQ(tavo::lock_file_path(c.port, "/d"), c.lock) << c.port;
    // A link to a pseudo-terminal, as the virtual camera makes one.
    char pts[64] = {};
    if (ttyname_r(STDIN_FILENO, pts, sizeof pts) == 0 && std::string(pts).rfind("/dev/pts/", 0) == 0) {
        EXPECT_EQ(tavo::lock_file_path(scratch / "two-links", "/d"), "/d/LCK..pts_" + std::string(pts + 9));
    }
}

TEST(LockFile, HoldsAPidInTextOrInFourBinaryBytesAndNothingElse)
{
    const int32_t binary = 4321;
    struct Case {
        std::string content;
        long pid;
    };
    const Case cases[] = {
        {"      4321\n", 4321},
        {"4321\n", 4321},
        {"4321", 4321},
        {"  4321  \n", 4321},
        {std::string(reinterpret_cast<const char *>(&binary), 4), 4321},
        {"1234", 1234}, // four digits are text
        {"2147483647\n", 2147483647},
        {"2147483648\n", 0},
        {"", 0},
        {"\n", 0},
        {"         0\n", 0},
        {"-5\n", 0},
        {"12ab\n", 0},
        {"12 34\n", 0},
        {"hello", 0},
        {std::string("\0\0\0\0", 4), 0},
        {std::string("\xff\xff\xff\xff", 4), 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(tavo::lock_file_pid(c.content), c.pid) << '"' << c.content << '"';
}

// No lock directory: nothing to honour, none taken, nothing said. One that
// cannot be written to: the port is used with its other locks, and it is
// said. One that can: the lock file holds this pid, and is removed at the
// give-back only while it still does.
TEST(LockFile, ADirectoryThatIsNotThereOrNotWritableTakesNone)
{
    ScratchDir scratch;
    std::vector<std::string> notes;
    auto none = tavo::take_lock_file("/dev/ttyS1", scratch / "nosuch", notes);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->path.empty());
    EXPECT_TRUE(notes.empty());

    const std::string dir = scratch / "locks";
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    auto taken = tavo::take_lock_file("/dev/ttyS1", dir, notes);
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->path, dir + "/LCK..ttyS1");
    char own[16];
    (void)std::snprintf(own, sizeof own, "%10d\n", static_cast<int>(getpid()));
    char content[32] = {};
    std::FILE* written = std::fopen(taken->path.c_str(), "r");
    ASSERT_NE(written, nullptr);
    EXPECT_EQ(std::fread(content, 1, sizeof content - 1, written), 11U);
    (void)std::fclose(written);
    EXPECT_STREQ(content, own);
    EXPECT_TRUE(notes.empty());
    // This process holds it: a second take is refused, naming it.
    auto again = tavo::take_lock_file("/dev/ttyS1", dir, notes);
    ASSERT_FALSE(again);
    EXPECT_NE(again.refusal().text.find("is locked by process " + std::to_string(getpid())), std::string::npos);
    tavo::give_back_lock_file(*taken);
    EXPECT_FALSE(exists(taken->path));
    // One another program has written over since is not this one's to remove.
    auto mine = tavo::take_lock_file("/dev/ttyS1", dir, notes);
    ASSERT_TRUE(mine);
    std::ofstream(mine->path, std::ios::trunc) << "         1\n";
    tavo::give_back_lock_file(*mine);
    EXPECT_TRUE(exists(mine->path));
    (void)unlink(mine->path.c_str());

    // A directory only its owner writes to, taken from by another user (root
    // writes into any): in a child, which says what it was told.
    // The directory above it let through, and not.
    if (geteuid() != 0)
        GTEST_SKIP() << "another user needs root";
    for (const mode_t above : {0711, 0700}) {
        ASSERT_EQ(chmod(scratch.path().c_str(), above), 0);
        const std::string told = as_other_user_in_child([&] {
            std::vector<std::string> said;
            auto unwritable = tavo::take_lock_file("/dev/ttyS1", dir, said);
            return !unwritable               ? "refused"
                   : !unwritable->path.empty() ? "taken"
                   : said.empty()              ? ""
                                               : said[0];
        });
        EXPECT_NE(told.find("cannot take the lock file " + dir +
                            "/LCK..ttyS1: Permission denied; the port is used with its other locks"),
                  std::string::npos)
            << std::oct << above << ": " << told;
    }
}

// A lock file naming a live process of another user (here root's first,
// pid 1), which a user may not signal (EPERM): that process lives, and the
// port is refused, not taken from it. In a child of another user, which
// says what it was told.
TEST(LockFile, OneNamingAnotherUsersLiveProcessIsHonoured)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "another user needs root";
    ScratchDir scratch;
    const std::string dir = scratch / "locks";
    ASSERT_EQ(mkdir(dir.c_str(), 0777), 0);
    ASSERT_EQ(chmod(dir.c_str(), 0777), 0);
    ASSERT_EQ(chmod(scratch.path().c_str(), 0711), 0);
    std::ofstream(dir + "/LCK..ttyS1") << "         1\n";
    const std::string told = as_other_user_in_child([&] {
        std::vector<std::string> notes;
        const auto taken = tavo::take_lock_file("/dev/ttyS1", dir, notes);
        return taken ? std::string("taken") : taken.refusal().text;
    });
    EXPECT_EQ(told, "port /dev/ttyS1 is locked by process 1 (" + dir + "/LCK..ttyS1)");
    EXPECT_TRUE(exists(dir + "/LCK..ttyS1"));
}

} // namespace
