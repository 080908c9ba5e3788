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
    return std::unique_ptr<ModuleStderr>(new ModuleStderr(memory, saved));
}

ModuleStderr::~ModuleStderr()
{
    release();
    close(memory_);
    close(saved_);
}

bool ModuleStderr::catch_lines()
{
    if (caught_)
        return true;
    (void)std::fflush(stderr);
    if (ftruncate(memory_, 0) != 0 || lseek(memory_, 0, SEEK_SET) != 0 || dup2(memory_, STDERR_FILENO) < 0)
        return false;
    caught_ = true;
    return true;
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

bool ModuleStderr::still_caught() const
{
    struct stat now{}, memory{};
    char byte = 0;
    return fstat(STDERR_FILENO, &now) == 0 && fstat(memory_, &memory) == 0 && now.st_dev == memory.st_dev &&
           now.st_ino == memory.st_ino && pread(memory_, &byte, 0, 0) == 0;
}

std::string ModuleStderr::release()
{
    if (!caught_)
        return {};
    lost_ = !still_caught();
    std::string said = text();
    dup2(saved_, STDERR_FILENO);
    caught_ = false;
    return said;
}

} // namespace tavo
