// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
#include "support/module_stderr.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace tavo {

Expected<std::unique_ptr<ModuleStderr>> ModuleStderr::open()
{
    const int memory = memfd_create("tavo-module-stderr", MFD_CLOEXEC);
    if (memory < 0)
        return Refusal{Refused::Failed,
                       "cannot catch the module's messages (memfd_create): " + std::generic_category().message(errno)};
    const int saved = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    if (saved < 0) {
        const int why = errno;
        close(memory);
        return Refusal{Refused::Failed,
                       "cannot catch the module's messages (a copy of stderr): " + std::generic_category().message(why)};
    }
    struct stat st{};
    (void)fstat(memory, &st);
    return std::unique_ptr<ModuleStderr>(new ModuleStderr(memory, saved, st.st_dev, st.st_ino));
}

ModuleStderr::~ModuleStderr()
{
    release();
    close(memory_);
    close(saved_);
}

// Emptied only when something was written: a call that says nothing costs
// the caller one system call here and two on release.
bool ModuleStderr::catch_lines()
{
    if (caught_)
        return true;
    (void)std::fflush(stderr);
    if (written_ && (ftruncate(memory_, 0) != 0 || lseek(memory_, 0, SEEK_SET) != 0))
        return false;
    written_ = false;
    if (dup2(memory_, STDERR_FILENO) < 0)
        return false;
    caught_ = true;
    return true;
}

off_t ModuleStderr::caught_size() const
{
    struct stat now{};
    if (fstat(STDERR_FILENO, &now) != 0 || now.st_dev != device_ || now.st_ino != inode_)
        return -1;
    return now.st_size;
}

std::string ModuleStderr::text() const
{
    std::string text;
    if (!caught_)
        return text;
    (void)std::fflush(stderr);
    char buf[512];
    off_t at = 0;
    for (ssize_t n = pread(memory_, buf, sizeof buf, at); n > 0; at += n, n = pread(memory_, buf, sizeof buf, at))
        text.append(buf, static_cast<size_t>(n));
    return text;
}

std::string ModuleStderr::release()
{
    if (!caught_)
        return {};
    (void)std::fflush(stderr);
    const off_t size = caught_size();
    // A call that closed or replaced descriptor 2: what it said there is not
    // all here. The memory file is read whatever its size says.
    lost_ = size < 0;
    std::string said = size == 0 ? std::string() : text();
    written_ = written_ || !said.empty() || lost_;
    dup2(saved_, STDERR_FILENO);
    caught_ = false;
    return said;
}

} // namespace tavo
