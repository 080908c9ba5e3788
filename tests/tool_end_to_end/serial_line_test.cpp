// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
// The sniffer holds the line it listens to read-only, and neither locks it
// nor holds it exclusively.
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <pty.h>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/module_loader.h"
#include "support/serial_line.h"
#include "tool_test_support.h"

namespace {

using namespace tooltest;

// The open flags of the descriptor pid holds on path, or -1.
int open_flags(pid_t pid, const std::string &path)
{
    const std::string dir = "/proc/" + std::to_string(pid);
    std::error_code ec;
    for (const auto &entry : std::filesystem::directory_iterator(dir + "/fd", ec)) {
        if (std::filesystem::read_symlink(entry.path(), ec) != path)
            continue;
        std::ifstream info(dir + "/fdinfo/" + entry.path().filename().string());
        for (std::string line; std::getline(info, line);)
            if (line.rfind("flags:", 0) == 0)
                return static_cast<int>(std::stol(line.substr(6), nullptr, 8));
    }
    return -1;
}

TEST(LineSettings, TheSnifferHoldsTheLineReadOnlyAndNotExclusively)
{
    PortFarFromModule far;
    ASSERT_TRUE(far.ready());
    Child sniff(tool({"sniff", "--port", far.path}));
    ASSERT_FALSE(sniff.read_line().empty()) << sniff.err;
    const int flags = open_flags(sniff.pid(), far.path);
    ASSERT_GE(flags, 0) << "the sniffer holds no descriptor on " << far.path;
    EXPECT_EQ(flags & O_ACCMODE, O_RDONLY) << "flags 0" << std::oct << flags;
    EXPECT_TRUE(not_exclusive(far.line)) << "while sniffing";
    const int other = open(far.path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    EXPECT_EQ(flock(other, LOCK_EX | LOCK_NB), 0) << "the sniffer locked the line";
    close(other);
    EXPECT_EQ(sniff.stop(SIGINT).status, 0);
}

} // namespace
