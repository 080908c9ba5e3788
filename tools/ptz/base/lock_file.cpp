// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
#include "ptz/base/lock_file.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace tavo {
namespace {

std::string message(int e) { return std::generic_category().message(e); }

// The whole of a small file; false when it cannot be read (ENOENT: gone).
bool read_small(const std::string &path, std::string &content, int &error)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        error = errno;
        return false;
    }
    char buf[64];
    const ssize_t n = read(fd, buf, sizeof buf);
    error = n < 0 ? errno : 0;
    close(fd);
    if (n < 0)
        return false;
    content.assign(buf, static_cast<size_t>(n));
    return true;
}

bool process_lives(long pid)
{
    // EPERM: there, another user's.
    return kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

// Writes this process's pid in a file of its own beside the lock and links
// it to the lock's name, which fails if one is there: no reader ever sees
// a lock file half written.
int link_new_lock(const std::string &path, const std::string &content)
{
    const std::string own = path.substr(0, path.rfind('/') + 1) + "LTMP." + std::to_string(getpid());
    (void)unlink(own.c_str());
    const int fd = ::open(own.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return errno;
    const bool written = write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
    const int write_error = errno;
    (void)fchmod(fd, 0644); // whatever the umask: every program reads it
    close(fd);
    const int error = !written ? write_error : link(own.c_str(), path.c_str()) == 0 ? 0 : errno;
    (void)unlink(own.c_str());
    return error;
}

// A lock file found where this process would take its own: cleared when
// stale (quietly, as every program that takes them does), else the refusal.
Expected<Done> clear_if_stale(const std::string &port, const std::string &path)
{
    std::string content;
    int error = 0;
    if (!read_small(path, content, error))
        return error == ENOENT ? Expected<Done>(Done{})
                               : Refusal{Refused::Unusable, "port " + port + " has a lock file, " + path +
                                                                ", that cannot be read: " + message(error)};
    const long pid = lock_file_pid(content);
    if (pid == 0)
        return Refusal{Refused::Unusable, "port " + port + " has a lock file, " + path +
                                              ", that names no process (if no program uses the port, remove it)"};
    if (process_lives(pid))
        return Refusal{Refused::Unusable,
                       "port " + port + " is locked by process " + std::to_string(pid) + " (" + path + ")"};
    if (unlink(path.c_str()) != 0 && errno != ENOENT)
        return Refusal{Refused::Unusable, "port " + port + " has a stale lock file, " + path +
                                              ", of process " + std::to_string(pid) +
                                              ", which cannot be removed: " + message(errno)};
    return Done{};
}

} // namespace

std::string lock_file_path(const std::string &port, const std::string &directory)
{
    char *real = realpath(port.c_str(), nullptr);
    std::string name = real != nullptr ? real : port;
    std::free(real); // NOLINT(cppcoreguidelines-no-malloc): realpath's
    const std::string dev = "/dev/";
    if (name.compare(0, dev.size(), dev) == 0)
        name.erase(0, dev.size());
    else
        name.erase(0, name.rfind('/') + 1);
    for (char &c : name)
        if (c == '/')
            c = '_';
    return directory + "/LCK.." + name;
}

long lock_file_pid(const std::string &content)
{
    // The binary form: a native int, of four bytes.
    if (content.size() == sizeof(int32_t) && content.find_first_not_of(" 0123456789\n") != std::string::npos) {
        int32_t pid = 0;
        std::memcpy(&pid, content.data(), sizeof pid);
        return pid > 0 ? pid : 0;
    }
    const size_t first = content.find_first_not_of(' ');
    if (first == std::string::npos || content[first] < '0' || content[first] > '9')
        return 0;
    errno = 0;
    char *end = nullptr;
    const long pid = std::strtol(content.c_str() + first, &end, 10);
    const std::string rest(end);
    if (errno != 0 || pid <= 0 || pid > INT_MAX || rest.find_first_not_of(" \n") != std::string::npos)
        return 0;
    return pid;
}

Expected<LockFile> take_lock_file(const std::string &port, const std::string &directory,
                                  std::vector<std::string> &notes)
{
    LockFile lock{lock_file_path(port, directory), ""};
    const auto cannot = [&](int error) {
        notes.push_back("port " + port + ": cannot take the lock file " + lock.path + ": " + message(error) +
                        "; the port is used with its other locks");
        return LockFile{};
    };
    struct stat dir{};
    if (stat(directory.c_str(), &dir) != 0)
        return errno == ENOENT || errno == ENOTDIR ? LockFile{} : cannot(errno);
    if (!S_ISDIR(dir.st_mode))
        return LockFile{};
    char text[16];
    (void)std::snprintf(text, sizeof text, "%10ld\n", static_cast<long>(getpid()));
    lock.content = text;
    // Twice at most: once more after a stale one is cleared.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int error = link_new_lock(lock.path, lock.content);
        if (error == 0)
            return lock;
        if (error != EEXIST)
            return cannot(error);
        if (const auto cleared = clear_if_stale(port, lock.path); !cleared)
            return cleared.refusal();
    }
    return Refusal{Refused::Unusable, "port " + port + " is being locked by another program (" + lock.path + ")"};
}

void give_back_lock_file(const LockFile &lock)
{
    if (lock.path.empty())
        return;
    std::string content;
    int error = 0;
    if (read_small(lock.path, content, error) && content == lock.content)
        (void)unlink(lock.path.c_str());
}

} // namespace tavo
