// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
#include "support/serial_line.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <system_error>
#include <cstdio>
#include <fcntl.h>
#include <grp.h>
#include <pty.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace tavo {
namespace {

struct BaudName {
    speed_t constant;
    int baud;
};
constexpr BaudName kBauds[] = {
    {B1200, 1200},   {B2400, 2400},   {B4800, 4800},     {B9600, 9600},
    {B19200, 19200}, {B38400, 38400}, {B57600, 57600},   {B115200, 115200},
};

// The baud rate of a termios speed constant; null for one not in the table.
const BaudName *find_baud(int32_t word)
{
    const auto *at = std::find_if(std::begin(kBauds), std::end(kBauds),
                                  [&](const BaudName &b) { return static_cast<int32_t>(b.constant) == word; });
    return at == std::end(kBauds) ? nullptr : at;
}

int data_bits(tcflag_t size)
{
    switch (size) {
    case CS5: return 5;
    case CS6: return 6;
    case CS7: return 7;
    case CS8: return 8;
    default: return 0;
    }
}

// What errno says, in words. strerror may share one buffer between threads
// (the demo's camera runs in one); the standard library's message does not.
std::string errno_text() { return std::generic_category().message(errno); }

// For a port the user may not open: serial ports belong to root and a
// group (dialout on Debian) whose members may use them, when the mode lets
// the group at all.
std::string permission_hint(const struct stat &st, bool read_only)
{
    group entry{};
    group *found = nullptr;
    char names[4096];
    const std::string name = getgrgid_r(st.st_gid, &entry, names, sizeof names, &found) == 0 && found != nullptr
                                 ? std::string(found->gr_name)
                                 : std::to_string(st.st_gid);
    const mode_t need = read_only ? S_IRGRP : S_IRGRP | S_IWGRP;
    if (st.st_gid == 0)
        return " (it belongs to the group root: run as root)";
    if ((st.st_mode & need) == need)
        return " (it belongs to the group " + name + ": add the user to it, `usermod -aG " + name +
               " USER`, and log in again, or run as root)";
    char mode[8];
    (void)std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    return std::string(" (its mode, ") + mode + ", lets its group, " + name + ", not " +
           (read_only ? "read it" : "read and write it") + ": only its owner or root can open it)";
}

} // namespace

std::string describe_speed(int32_t word)
{
    if (const BaudName *b = find_baud(word))
        return std::to_string(b->baud) + " baud";
    return "unknown speed constant " + std::to_string(word);
}

std::string describe_character_size(int32_t word)
{
    const int bits = data_bits(static_cast<tcflag_t>(word));
    return bits != 0 ? std::to_string(bits) + " data bits" : "unknown character size " + std::to_string(word);
}

double character_time_ms(const module_config &config)
{
    const int bits = data_bits(static_cast<tcflag_t>(config.words[1]));
    const BaudName *b = find_baud(config.words[0]);
    return b != nullptr && bits != 0 ? 1000.0 * (1 + bits + 1) / b->baud : 0;
}

std::string describe_line_settings(const module_config &config)
{
    return describe_speed(config.words[0]) + ", " + describe_character_size(config.words[1]);
}

Expected<Done> make_line_settings(const module_config &config, termios &tio)
{
    cfmakeraw(&tio);
    const auto speed = static_cast<speed_t>(config.words[0]);
    const auto size = static_cast<tcflag_t>(config.words[1]);
    if (data_bits(size) == 0 || cfsetispeed(&tio, speed) != 0 || cfsetospeed(&tio, speed) != 0) {
        return Refusal{Refused::Unknown,
                       "module asks for unsupported line settings (" + describe_line_settings(config) + ")"};
    }
    // No parity of any kind, checked or sent; one stop bit; no flow control.
    tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    tio.c_cflag |= size | CLOCAL | CREAD;
    tio.c_iflag &= ~static_cast<tcflag_t>(INPCK | IXON | IXOFF | IXANY);
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    return Done{};
}

bool same_line_settings(const termios &a, const termios &b)
{
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
           std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 && cfgetispeed(&a) == cfgetispeed(&b) &&
           cfgetospeed(&a) == cfgetospeed(&b);
}

Expected<Done> configure_line(int fd, const module_config &config)
{
    termios tio{};
    if (tcgetattr(fd, &tio) != 0)
        return Refusal{Refused::Unusable, "cannot read line settings: " + errno_text()};
    if (auto made = make_line_settings(config, tio); !made)
        return made;
    if (tcsetattr(fd, TCSANOW, &tio) != 0)
        return Refusal{Refused::Unusable, "cannot set line settings: " + errno_text()};
    return Done{};
}

Expected<int> open_port(const std::string &path, const module_config &config, const PortOptions &options,
                        termios *found, bool *found_exclusive)
{
    struct stat st{};
    if (stat(path.c_str(), &st) != 0)
        return Refusal{Refused::Unusable, "port " + path + ": " + errno_text()};
    if (!S_ISCHR(st.st_mode))
        return Refusal{Refused::Unusable, "port " + path + " is not a terminal"};
    const int fd = ::open(path.c_str(), (options.read_only ? O_RDONLY : O_RDWR) | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const bool denied = errno == EACCES || errno == EPERM;
        const std::string why = errno_text();
        return Refusal{Refused::Unusable,
                       "port " + path + ": " + why + (denied ? permission_hint(st, options.read_only) : "")};
    }
    bool held = false;
    const auto fail = [&](Refused kind, const std::string &why) {
        // The exclusive flag belongs to the terminal, not to this descriptor.
        if (held)
            ioctl(fd, TIOCNXCL);
        close(fd);
        return Refusal{kind, "port " + path + " " + why};
    };
    if (isatty(fd) != 1)
        return fail(Refused::Unusable, "is not a terminal");
    // The multiplexer hands out a new pseudo-terminal at each open: no camera
    // or host can be on the other side of it.
    unsigned pty_number = 0;
    if (ioctl(fd, TIOCGPTN, &pty_number) == 0)
        return fail(Refused::Unusable, "makes a new pseudo-terminal at each open, which no camera is on (a virtual "
                                       "camera prints the path of its own, /dev/pts/N)");
    if (options.exclusive) {
        if (flock(fd, LOCK_EX | LOCK_NB) != 0)
            return fail(Refused::Unusable,
                        errno == EWOULDBLOCK ? "is held by another process" : "cannot be locked: " + errno_text());
        // An exclusive hold with no lock, which root's open goes past: left
        // by a host that was killed (the flag outlives it while anything
        // keeps the terminal open), or taken by one that locks nothing. The
        // port is used; the hold is not this tool's to lift.
        int exclusive = 0;
        const bool was_exclusive = ioctl(fd, TIOCGEXCL, &exclusive) == 0 && exclusive != 0;
        if (found_exclusive != nullptr)
            *found_exclusive = was_exclusive;
        held = !was_exclusive && ioctl(fd, TIOCEXCL) == 0;
    }
    if (found != nullptr && tcgetattr(fd, found) != 0)
        return fail(Refused::Unusable, "settings cannot be read: " + errno_text());
    const auto configured = configure_line(fd, config);
    if (!configured)
        return fail(configured.refusal().kind, "refused the settings: " + configured.refusal().text);
    // Back to blocking writes: the module hands every byte to the kernel.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

void give_back_port(int fd, const termios *found, int drain_ms, bool lift_hold)
{
    // The stop just written must leave at the speed it was written at: wait
    // for the queue to empty, then for the last characters (tcdrain, which
    // on an empty queue waits no longer than the transmitter holds).
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(drain_ms);
    int queued = 0;
    while (ioctl(fd, TIOCOUTQ, &queued) == 0 && queued > 0 && std::chrono::steady_clock::now() < until)
        usleep(2000);
    if (queued == 0)
        tcdrain(fd);
    else
        tcflush(fd, TCOFLUSH);
    if (found != nullptr)
        tcsetattr(fd, TCSANOW, found);
    if (lift_hold)
        ioctl(fd, TIOCNXCL);
    flock(fd, LOCK_UN);
    close(fd);
}

Expected<PseudoTerminal> open_pseudo_terminal(const module_config &config)
{
    PseudoTerminal pty;
    char name[256] = {};
    if (openpty(&pty.camera, &pty.line, name, nullptr, nullptr) != 0)
        return Refusal{Refused::Unusable, "cannot create a pseudo-terminal: " + errno_text()};
    pty.path = name;
    fcntl(pty.camera, F_SETFD, FD_CLOEXEC);
    fcntl(pty.line, F_SETFD, FD_CLOEXEC);
    const auto configured = configure_line(pty.line, config);
    if (!configured) {
        close(pty.camera);
        close(pty.line);
        return configured.refusal();
    }
    // The camera side is raw too, so nothing is echoed back onto the line.
    termios tio{};
    tcgetattr(pty.camera, &tio);
    cfmakeraw(&tio);
    tcsetattr(pty.camera, TCSANOW, &tio);
    return pty;
}

} // namespace tavo
