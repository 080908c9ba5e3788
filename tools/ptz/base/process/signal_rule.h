// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
// Which signals end the tool, and how: none kills it on the spot while it
// may have set a camera moving.
//
// Every signal whose default action ends the process is caught (only
// SIGKILL, SIGSTOP and the two the C library keeps for its threads cannot
// be). The first asks the tool to end: the session stops the cameras and
// gives the port back, and the tool exits with 128 + the signal. A
// job-control stop (SIGTSTP, SIGTTIN, SIGTTOU) asks for a suspension, which
// the session takes once it has stopped the cameras. The handler only notes
// what came and makes the wake descriptor readable: every wait of the tool
// polls it, so a signal is read where the tool waits, never acted on from
// inside the handler. A fault the kernel raises for the instruction being
// run cannot be returned from: the last resort (last_resort.h) runs there.
#pragma once

#include <string>

namespace tavo {

// Once, at the start of main; again is a no-op. Without SA_RESTART, so that
// a read or write blocked when a signal comes returns.
void install_signal_rule();
bool signal_rule_installed();

// A descriptor that is readable once a stop or a suspension has been asked
// for since the last drain_signal_wakes().
int signal_wake_fd();
void drain_signal_wakes();

bool stop_requested();
// The signal that asked first, or 0.
int stop_signal();
// How many stop signals have come so far (the first and every one after).
unsigned stop_signals_received();

// A job-control stop asked for and not yet taken; the signal that asked last.
bool suspension_asked();
int suspend_signal();
// The suspension is being taken: a job-control stop from now on asks again.
void suspension_taken();

// The signal the line's deadline cuts a held write short with (sent by the
// tool to its own calling thread, which the handler tells apart from the
// same number sent from outside).
int deadline_kick_signal();

// "SIGHUP", "SIGRTMIN+3": the name the trace gives a signal.
std::string signal_name(int sig);

} // namespace tavo
