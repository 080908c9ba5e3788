// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
#include "ptz/terminal/terminfo_fallback.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include <ncurses.h>
#include <term.h>

namespace tavo {

const TerminfoEntry *find_terminfo_fallback(const std::string &name)
{
    for (size_t i = 0; i < kTerminfoFallbackCount; ++i)
        if (name == kTerminfoFallbacks[i].name)
            return &kTerminfoFallbacks[i];
    return nullptr;
}

TerminfoFallback::TerminfoFallback()
{
    const char *term = std::getenv("TERM");
    if (term == nullptr || *term == '\0')
        return;
    int found = 0;
    // Because found is passed, a failure comes back as a return value; with a null pointer
    // setupterm would print a message and exit.
    if (setupterm(nullptr, STDOUT_FILENO, &found) == OK) {
        del_curterm(cur_term);
        return; // the system describes it
    }
    const TerminfoEntry *entry = find_terminfo_fallback(term);
    if (entry == nullptr)
        return; // curses will say it cannot open the terminal
    write(*entry);
}

TerminfoFallback::TerminfoFallback(const TerminfoEntry &entry) { write(entry); }

void TerminfoFallback::write(const TerminfoEntry &entry)
{
    char dir[] = "/tmp/tavo-ptz-terminfo-XXXXXX";
    if (mkdtemp(dir) == nullptr)
        return;
    dir_ = dir;
    // Terminfo trees have a subdirectory per first letter: xterm goes to x/xterm.
    letter_dir_ = dir_ + "/" + std::string(1, entry.name[0]);
    file_ = letter_dir_ + "/" + entry.name;
    FILE *out = nullptr;
    if (mkdir(letter_dir_.c_str(), 0700) == 0)
        out = std::fopen(file_.c_str(), "wb");
    bool written = out != nullptr && std::fwrite(entry.data, 1, entry.size, out) == entry.size;
    // Buffered data may reach the disk only at fclose, so its failure counts as a failed write.
    if (out != nullptr && std::fclose(out) != 0)
        written = false;
    if (!written) {
        // pointed_ is still false, so this deletes the files and leaves TERMINFO alone.
        remove();
        return;
    }
    if (const char *old = std::getenv("TERMINFO")) {
        had_terminfo_ = true;
        old_terminfo_ = old;
    }
    pointed_ = true;
    // The joystick runs no other thread, and curses reads TERMINFO only once started.
    setenv("TERMINFO", dir_.c_str(), 1); // NOLINT(concurrency-mt-unsafe)
}

TerminalFit terminal_fit()
{
    const TerminfoFallback carried;
    int found = 0;
    if (setupterm(nullptr, STDOUT_FILENO, &found) != OK)
        return TerminalFit::Unknown;
    bool fit = true;
    for (const char *capability : {"cup", "kcub1", "kcuf1", "kcuu1", "kcud1"}) {
        const char *s = tigetstr(capability);
        // Absent is a null pointer, not a string capability is (char *)-1.
        fit = fit && s != nullptr && reinterpret_cast<intptr_t>(s) != -1 && *s != '\0';
    }
    del_curterm(cur_term);
    return fit ? TerminalFit::Fit : TerminalFit::NoCursorOrArrows;
}

void TerminfoFallback::remove()
{
    if (dir_.empty())
        return;
    unlink(file_.c_str());
    rmdir(letter_dir_.c_str());
    rmdir(dir_.c_str());
    // As in the constructor: no other thread reads the environment.
    if (pointed_ && had_terminfo_)
        setenv("TERMINFO", old_terminfo_.c_str(), 1); // NOLINT(concurrency-mt-unsafe)
    else if (pointed_)
        unsetenv("TERMINFO"); // NOLINT(concurrency-mt-unsafe)
    pointed_ = false;
    dir_.clear();
}

} // namespace tavo
