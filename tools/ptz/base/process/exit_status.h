// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
// The exit statuses every subcommand shares, and what each means for each
// kind of subcommand: the reporter picks one by the kind of a refusal, the
// help footers and the manual list them from this one table.
#pragma once

#include <string>

namespace tavo {

constexpr int kExitDone = 0;
constexpr int kExitFailed = 1;   // something asked could not be done, and is said on stderr
constexpr int kExitBadInput = 2; // nothing was done: a refusal, said on stderr
constexpr int kExitSignal = 128; // + the signal that ended it

// How a subcommand ends, for the statuses that mean something to it.
enum class Ending {
    Session,  // send, run, joystick: requests made on a port
    Listener, // camera, sniff: until Ctrl-C
    Once,     // info, demo
};

// 128 + the signal that asked the tool to end, or status when none did.
int exit_status_after_signal(int status);
// The same for a subcommand that listens until Ctrl-C (camera, sniff, pad
// --show): Ctrl-C is its normal end, 0.
int listener_exit_status(int status);

// "Exit status: 0 ..., 1 ..., 2 ..., 128 + N ..." for a help footer.
std::string exit_status_help(Ending ending);
// The manual's list of exit statuses, in Markdown: each status and what it
// means for each kind of subcommand, named as `who` names them
// ("**send**, **run**, **joystick** and **pad**").
std::string exit_status_manual(const std::string (&who)[3]);

} // namespace tavo
