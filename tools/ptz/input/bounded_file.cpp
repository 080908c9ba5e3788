// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
#include "ptz/input/bounded_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace tavo {

// Reads a whole regular file into a string through a raw descriptor. A file that cannot be opened
// or read, is not regular or runs past limit gives a refusal that starts with the path. Once open
// has succeeded, the descriptor is closed before each return.
Expected<std::string> read_bounded_file(const std::string &path, size_t limit)
{
    const auto refuse = [&](const std::string &why) { return Refusal{Refused::Unusable, path + ": " + why}; };
    // O_NONBLOCK keeps open from waiting on a FIFO without a writer; fstat then turns the FIFO
    // down.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return refuse(std::generic_category().message(errno));
    struct stat st{};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return refuse("not a regular file");
    }
    std::string text;
    char buf[4096];
    ssize_t n = 0;
    // One byte past the limit tells a file that is longer.
    while (text.size() <= limit && ((n = read(fd, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR)))
        if (n > 0)
            text.append(buf, static_cast<size_t>(n));
    // close may overwrite errno, so the error of read is kept first.
    const int read_errno = errno;
    close(fd);
    if (n < 0)
        return refuse(std::generic_category().message(read_errno));
    if (text.size() > limit)
        return refuse("longer than " + std::to_string(limit) + " bytes");
    return text;
}

} // namespace tavo
