// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
// What the tool gives back when it cannot end the normal way: a crash (a
// fault the kernel raises, the tool's own abort()), a call into the module
// that never returns, a module that exits the process. The port the tool
// holds goes back with the settings found on it and its hold lifted, the
// user's terminal (when the tool has set it up for itself) goes back as
// found, and the cameras that may still be moving are named. Everything
// here may run in a signal handler.
#pragma once

#include <string>
#include <termios.h>

namespace tavo {

// The port the tool holds and the settings found on it; whether its
// exclusive hold is the tool's to lift.
void hold_port_for_last_resort(int fd, const termios &found, bool lift_hold = true);
void forget_port_for_last_resort();
// The user's terminal, when the tool has set it up for itself (the
// joystick's screen), and the settings found on it.
void hold_terminal_for_last_resort(int fd, const termios &found);
void forget_terminal_for_last_resort();
// The line to say: which cameras may still be moving (empty: none).
void set_last_resort_note(const std::string &cameras_moving);

// Gives back what is held and says "tavo-ptz: WHY[DETAIL]" (and the note),
// unless there is nothing to say. Async-signal-safe.
void last_resort(const char *why, const char *detail);

// An exit that skips the session's end (a module that calls exit) ends in
// the last resort, with status 1. Once, in main.
void take_last_resort_at_exit();

// Around a suspension: the user's terminal as found, for the shell; then
// as the tool had it before.
void lend_terminal_to_user();
void take_terminal_back();

} // namespace tavo
