// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
// Terminal descriptions the tool carries for the common terminals, so that
// the joystick runs on a target without a terminfo database.
#pragma once

#include <cstddef>
#include <string>

namespace tavo {

struct TerminfoEntry {
    const char *name;
    const unsigned char *data; // the compiled description
    size_t size;
};
extern const TerminfoEntry kTerminfoFallbacks[];
extern const size_t kTerminfoFallbackCount;

// The carried description of a terminal, or nullptr.
const TerminfoEntry *find_terminfo_fallback(const std::string &name);

// When the system cannot describe $TERM and the tool carries a description
// of it, writes that to a private directory and points TERMINFO there, for
// curses to read when it starts. remove() (or the destructor) takes the
// directory away and restores TERMINFO; curses needs it no longer once
// started.
class TerminfoFallback {
public:
    TerminfoFallback();
    // Writes this description and points TERMINFO at it, whatever the
    // system has.
    explicit TerminfoFallback(const TerminfoEntry &entry);
    ~TerminfoFallback() { remove(); }
    TerminfoFallback(const TerminfoFallback &) = delete;
    TerminfoFallback &operator=(const TerminfoFallback &) = delete;

    void remove();
    // The private directory while it is there, else "".
    const std::string &directory() const { return dir_; }

private:
    void write(const TerminfoEntry &entry);

    std::string dir_, letter_dir_, file_;
    bool pointed_ = false; // TERMINFO is ours
    bool had_terminfo_ = false;
    std::string old_terminfo_;
};

// What curses makes of $TERM, from the system's database or a description
// the tool carries; nothing is kept of the check. A terminal that cannot
// place the cursor or send the arrow keys (dumb) cannot hold a full screen
// that the arrows drive.
enum class TerminalFit { Fit, Unknown, NoCursorOrArrows };
TerminalFit terminal_fit();

} // namespace tavo
