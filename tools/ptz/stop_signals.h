// Ctrl-C, SIGTERM and SIGHUP ask the tool to end. None of them kills it on
// the spot: loops and waits see the request, so the tool can leave the
// camera stopped and give the port back before it exits.
#pragma once

#include <chrono>

namespace tavo {

// Installs the handlers, without SA_RESTART so that a blocking read or poll
// returns at once.
void install_stop_signals();
bool stop_requested();
// The signal that asked, or 0.
int stop_signal();
// The conventional exit status for it (128 + signal), or status when none came.
int exit_status_after_signal(int status);

// Sleeps for d, or less when a stop is requested; false in that case.
bool sleep_unless_stopped(std::chrono::milliseconds d);

} // namespace tavo
