// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
#include "ptz/base/process/last_resort.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "ptz/base/process/output.h"

namespace tavo {
namespace {

// What the last resort gives back and says. The settings are set before the
// descriptor that publishes them (a release store); the note is written in
// the buffer not published, then published.
struct HeldForLastResort {
    termios port_found{};
    bool lift_port_hold = true;
    // -1 stands for no port held; port_found and lift_port_hold count only while this is 0 or
    // more.
    std::atomic<int> port{-1};
    char lock_file[PATH_MAX]{};
    char lock_content[32]{};
    std::atomic<bool> lock_held{false};
    termios terminal_found{};
    std::atomic<int> terminal{-1};
    termios terminal_lent{}; // the tool's own settings while the user has it
    bool lent = false;
    char notes[2][1024]{};
    std::atomic<const char *> note{nullptr};
};
HeldForLastResort g_held;

// Carries on after a short write, but gives up silently at the first error, an interrupted write
// included.
void write_all(int fd, const char *text)
{
    for (size_t n = strlen(text); n > 0;) {
        const ssize_t w = write(fd, text, n);
        if (w <= 0)
            return;
        text += w;
        n -= static_cast<size_t>(w);
    }
}

// The lock file removed while it holds what this process wrote in it.
void remove_lock_file()
{
    if (!g_held.lock_held.load(std::memory_order_acquire))
        return;
    // Zeroed, and read one byte short of its size, so strcmp finds a terminator whatever the file
    // holds.
    char found[sizeof g_held.lock_content] = {};
    const int fd = open(g_held.lock_file, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return;
    const ssize_t n = read(fd, found, sizeof found - 1);
    close(fd);
    if (n > 0 && strcmp(found, g_held.lock_content) == 0)
        unlink(g_held.lock_file);
}

// Does nothing once both port and terminal have been forgotten, so an ordinary end keeps its
// status. A lock file still held does not count here by itself.
void at_exit()
{
    if (g_held.port.load() < 0 && g_held.terminal.load() < 0)
        return;
    last_resort("ended before its session gave the port back (the module ended the tool?)", nullptr);
    _exit(1);
}

} // namespace

void hold_port_for_last_resort(int fd, const termios &found, bool lift_hold)
{
    // Withdrawn before the copy, so a last resort that starts in the middle finds no port instead
    // of half-written settings.
    g_held.port = -1;
    g_held.port_found = found;
    g_held.lift_port_hold = lift_hold;
    g_held.port.store(fd, std::memory_order_release);
}

void forget_port_for_last_resort() { g_held.port = -1; }

void hold_lock_file_for_last_resort(const std::string &path, const std::string &content)
{
    g_held.lock_held = false;
    // A path or content that does not fit with its terminator is not held, and the last resort
    // then leaves that file alone.
    if (path.size() >= sizeof g_held.lock_file || content.size() >= sizeof g_held.lock_content)
        return;
    std::memcpy(g_held.lock_file, path.c_str(), path.size() + 1);
    std::memcpy(g_held.lock_content, content.c_str(), content.size() + 1);
    g_held.lock_held.store(true, std::memory_order_release);
}

void forget_lock_file_for_last_resort() { g_held.lock_held = false; }

void hold_terminal_for_last_resort(int fd, const termios &found)
{
    g_held.terminal = -1;
    g_held.terminal_found = found;
    g_held.terminal.store(fd, std::memory_order_release);
}

void forget_terminal_for_last_resort() { g_held.terminal = -1; }

void set_last_resort_note(const std::string &cameras_moving)
{
    const char *now = g_held.note.load();
    // The first call finds no note published and takes notes[0]; later calls alternate, so the
    // published text stays whole while the next is written.
    char *next = now == g_held.notes[0] ? g_held.notes[1] : g_held.notes[0];
    // Leaves room for the newline and the terminator: at most 1022 bytes of text are kept. Empty
    // text gives an empty note, which last_resort reads as no camera moving.
    const size_t n = std::min(cameras_moving.size(), sizeof g_held.notes[0] - 2);
    std::memcpy(next, cameras_moving.data(), n);
    next[n] = n > 0 ? '\n' : '\0';
    next[n + (n > 0 ? 1 : 0)] = '\0';
    g_held.note.store(next);
}

void last_resort(const char *why, const char *detail)
{
    const int fd = g_held.port.load(std::memory_order_acquire);
    if (fd >= 0) {
        // Unsent output is dropped and the settings applied with TCSANOW, which does not wait for
        // it, so a line that takes nothing cannot hold this up.
        tcflush(fd, TCOFLUSH);
        tcsetattr(fd, TCSANOW, &g_held.port_found);
        if (g_held.lift_port_hold)
            ioctl(fd, TIOCNXCL);
    }
    // Comes after the port is restored, so a program waiting for the lock finds the port's
    // settings already put back.
    remove_lock_file();
    const int terminal = g_held.terminal.load(std::memory_order_acquire);
    if (terminal >= 0)
        tcsetattr(terminal, TCSANOW, &g_held.terminal_found);
    const char *note = g_held.note.load();
    const bool moving = note != nullptr && *note != '\0';
    // Without a note or a detail the giving back is silent; at_exit passes no detail, so it speaks
    // only when cameras may be moving.
    if (!moving && detail == nullptr)
        return;
    const int err = own_stderr();
    write_all(err, "tavo-ptz: ");
    write_all(err, why);
    if (detail != nullptr)
        write_all(err, detail);
    // A note brings its own newline, so the line is ended here only when there is none.
    write_all(err, moving ? ": " : "\n");
    if (moving)
        write_all(err, note);
}

// Covers both exit and quick_exit. _exit runs neither kind of handler, so the one at the end of
// at_exit cannot lead back into it.
void take_last_resort_at_exit()
{
    (void)std::atexit(at_exit);
    (void)std::at_quick_exit(at_exit);
}

void lend_terminal_to_user()
{
    const int terminal = g_held.terminal.load(std::memory_order_acquire);
    // The tool's settings are saved before the found ones go in. If they cannot be read, the
    // terminal is left as it is and take_terminal_back applies nothing.
    g_held.lent = terminal >= 0 && tcgetattr(terminal, &g_held.terminal_lent) == 0;
    if (g_held.lent)
        tcsetattr(terminal, TCSADRAIN, &g_held.terminal_found);
}

void take_terminal_back()
{
    const int terminal = g_held.terminal.load(std::memory_order_acquire);
    // A terminal forgotten during the loan is not touched; the loan just ends.
    if (terminal >= 0 && g_held.lent)
        tcsetattr(terminal, TCSADRAIN, &g_held.terminal_lent);
    g_held.lent = false;
}

} // namespace tavo
