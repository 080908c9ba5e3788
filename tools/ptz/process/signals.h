// The tool's one signal rule, and what stands on it: the waits that a stop
// cuts short, Ctrl-Z, the line's deadline, and the last resort of a crash.
//
// Every signal whose default action ends the process is caught, all of
// them, taken from the signal range (install_signal_rule): only SIGKILL,
// SIGSTOP and the two the C library keeps for its threads cannot be. None
// kills the tool on the spot. The first asks the tool to end: loops and waits
// see the request, so the tool leaves the cameras stopped and the port given
// back before it exits with 128 + the signal. A signal the kernel raises for
// the instruction being run (a crash: SIGSEGV, SIGBUS, ... with a kernel
// code, or the tool's own abort()) cannot be returned from: the last resort
// gives the port and the terminal back, says which cameras may still be
// moving, and lets the signal end the tool.
//
// Ctrl-Z (SIGTSTP) asks the tool to suspend. The handler only notes it; the
// next wait (or a loop that calls suspend_if_requested()) runs the hooks
// registered with SuspendHooks first (the session stops what moves, the
// joystick gives the terminal back), then the tool stops. Once continued
// (SIGCONT, fg) the hooks' after_continue run and the wait goes on for the
// rest of its time. SIGTTIN, SIGTTOU, SIGCHLD, SIGCONT, SIGURG and SIGWINCH
// keep their default actions, which end nothing.
//
// The line's deadline is kept by a thread of the tool's own, which cuts a
// held write short with SIGRTMIN sent to the calling thread. That kick is
// told apart from a signal of the same number sent from outside by the
// kernel's own code (SI_TKILL) and sender (this process); any other signal
// of that number is a stop request like the rest.
#pragma once

#include <chrono>
#include <csignal>
#include <functional>
#include <poll.h>
#include <string>
#include <termios.h>

#include "support/refusal.h"

namespace tavo {

// Installs the handler for every signal that would end the process, without
// SA_RESTART so that a blocking read or poll returns at once. Once, at the
// start of main; again is a no-op.
void install_signal_rule();
bool signal_rule_installed();
// The tool's own stderr: a copy made when the rule was installed, while
// descriptor 2 was still the tool's (during a call into the module it is a
// memory file that catches the module's messages); STDERR_FILENO before.
int own_stderr();

bool stop_requested();
// The signal that asked first, or 0.
int stop_signal();
// How many stop signals have come so far (the first and every one after).
unsigned stop_signals_received();
// The conventional exit status for it (128 + signal), or status when none came.
int exit_status_after_signal(int status);
// "SIGHUP", "SIGRTMIN+3": the name the trace gives a signal.
std::string signal_name(int sig);

// Sleeps for d, or less when a stop is requested; false in that case. Time
// spent suspended does not count.
bool sleep_unless_stopped(std::chrono::milliseconds d);

// poll() that returns -1 at once when a stop is requested, also when the
// signal lands just before it (the signals are unblocked only inside the
// wait). A suspension requested meanwhile is taken (see above) and the call
// returns -1 with errno EINTR. timeout_ms -1 waits for ever.
int poll_unless_stopped(pollfd *fds, nfds_t n, int timeout_ms);

// What a suspension does around the stop, for as long as this object lives.
// before_suspend runs newest registration first, after_continue oldest first.
class SuspendHooks {
public:
    SuspendHooks(std::function<void()> before_suspend, std::function<void()> after_continue);
    ~SuspendHooks();
    SuspendHooks(const SuspendHooks &) = delete;
    SuspendHooks &operator=(const SuspendHooks &) = delete;

private:
    friend bool suspend_if_requested();
    std::function<void()> before_, after_;
    SuspendHooks *older_;
};

bool suspend_requested();
// The job-control stop that asked for the suspension (SIGTSTP, SIGTTIN or
// SIGTTOU), for the trace.
int suspend_signal();
// Takes a requested suspension: hooks, stop, hooks. True when it did.
bool suspend_if_requested();

// The deadline of a call into the module. The module writes each byte with
// a blocking write and writes it again when a signal interrupts it, so a
// line that takes nothing (its output held by flow control, an adapter that
// has stopped) would hold the call for ever. While a CallDeadline lives:
// - the call must be done within `within`; past that fd (the line, or -1
//   for none) is put in non-blocking mode and the calling thread's write
//   interrupted, so the write the module retries fails at once (EAGAIN) and
//   the call returns;
// - past twice `within` the module is stuck in a loop of its own: the last
//   resort gives the port back, says so, and the tool exits with 1;
// - every other signal but a fault waits, pending, until the call returns,
//   so that none cuts the module's pauses short.
// A thread of its own keeps the time, which no signal mask of the module's
// can hold up. One call at a time. prepare_line_deadline() starts that
// thread, once: a refusal (Failed) when it cannot be had.
Expected<Done> prepare_line_deadline();
class CallDeadline {
public:
    CallDeadline(int fd, std::chrono::microseconds within);
    ~CallDeadline() { finish(); }
    CallDeadline(const CallDeadline &) = delete;
    CallDeadline &operator=(const CallDeadline &) = delete;
    // Once the call is done: disarms it, lets the signals in, and says
    // whether the line was given up on (fd is non-blocking from then on).
    bool finish();

private:
    sigset_t before_{};
    bool armed_ = false;
    bool unblocked_ = false;
};

// The last resort of a crash, a stuck call or an exit that skipped the
// session's end (see above): the port the tool holds and the settings found
// on it, the user's terminal when the tool has set it up for itself (the
// joystick's screen), and the line to say: which cameras may still be moving
// (empty: none).
void hold_port_for_last_resort(int fd, const termios &found, bool lift_hold = true);
void forget_port_for_last_resort();
void hold_terminal_for_last_resort(int fd, const termios &found);
void forget_terminal_for_last_resort();
void set_last_resort_note(const std::string &cameras_moving);

} // namespace tavo
