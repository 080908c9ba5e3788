// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
// What the tool says to a person: every line on stderr starts "tavo-ptz: "
// and shows control bytes escaped, so that a typed or received byte never
// steers the terminal; a refusal gets the exit status its kind calls for,
// and a usage error a hint to the help; and every subcommand ends through
// finish(), which flushes and checks standard output and standard error, as
// coreutils' close_stdout does.
#pragma once

#include <string>

#include "ptz/base/process/exit_status.h"
#include "support/refusal.h"

namespace tavo {

// One line on stderr: "tavo-ptz: " and the text, made printable.
void say(const std::string &line);

// While the lines are held (the joystick's screen is up), say() keeps them;
// release_lines() writes them out in order.
void hold_lines();
void release_lines();

// Says the refusal and gives the exit status for its kind: 1 when the
// machine failed (Failed), 2 for everything else, since nothing was done. A
// refusal of the words a person typed on the command line (a number, a word,
// a form) names the help of command ("try 'tavo-ptz send --help'") when one
// is given.
int refuse(const Refusal &refusal, const std::string &command = "");

// A fault of the tool's own: said, then abort(), whose last resort gives the
// port back.
[[noreturn]] void fault(const std::string &line);

// What standard output carries ("the trace", "the decoded frames"), for the
// line finish() says when it cannot be written.
void name_output(const std::string &what);

// How every subcommand ends: standard output flushed, closed and checked,
// standard error too, so that output that was lost is never a success. A failed write there is said (when stderr
// still takes it) and turns a status of 0 into 1.
int finish(int status);

// Text to show a person: bytes that would steer a terminal (C0 and C1
// controls, DEL, bytes that are no UTF-8) as \xNN, the rest as it is.
std::string printable(const std::string &text);

} // namespace tavo
