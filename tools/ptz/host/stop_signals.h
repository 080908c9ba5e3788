// Ctrl-C, SIGTERM, SIGHUP and SIGPIPE ask the tool to end. None of them
// kills it on the spot: loops and waits see the request, so the tool can
// leave the camera stopped and give the port back before it exits.
#pragma once

#include <chrono>
#include <poll.h>
#include <string>
#include <termios.h>

namespace tavo {

// Exit statuses every subcommand shares: 0 done, 1 the module or the line
// failed, 2 nothing was done (bad input), 128 + signal when a signal ended it.
constexpr int kExitFailed = 1;
constexpr int kExitBadInput = 2;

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

// poll() that returns -1 at once when a stop is requested, also when the
// signal lands just before it (the signals are unblocked only inside the
// wait). timeout_ms -1 waits for ever.
int poll_unless_stopped(pollfd *fds, nfds_t n, int timeout_ms);

// The last resort for a port held by the tool: once a stop is requested the
// tool has kExitGrace to end by itself. If it has not by then (a write that
// blocks on a line which takes nothing), the handler throws away what is
// queued on the port, puts back the settings found on it, lifts the
// exclusive hold and exits with 128 + signal.
constexpr std::chrono::milliseconds kExitGrace{900};
void hold_port_for_last_resort(int fd, const termios &found);
void forget_port_for_last_resort();
// What the last resort says on stderr when it has to end the tool: which
// cameras may still be moving (the stop it threw away was theirs). With a
// note it exits 1, as a stop that could not go out does; empty: no camera.
void set_last_resort_note(const std::string &line);
// A terminal the tool has set up for itself (the joystick's screen), put
// back as found by the last resort too.
void hold_terminal_for_last_resort(int fd, const termios &found);
void forget_terminal_for_last_resort();

} // namespace tavo
