// Ctrl-C, Ctrl-\, SIGTERM, SIGHUP, SIGPIPE, SIGALRM, SIGUSR1 and SIGUSR2 ask
// the tool to end. None of them kills it on the spot: loops and waits see the
// request, so the tool can leave the camera stopped and give the port back
// before it exits.
//
// Ctrl-Z (SIGTSTP) asks the tool to suspend. The handler only notes it; the
// next wait (or a loop that calls suspend_if_requested()) runs the hooks
// registered with SuspendHooks first (the session stops what moves, the
// joystick gives the terminal back), then the tool stops. Once continued
// (SIGCONT, fg) the hooks' after_continue run and the wait goes on for the
// rest of its time.
#pragma once

#include <chrono>
#include <functional>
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
// "SIGHUP": the name the trace gives a signal that ends or suspends a session.
std::string signal_name(int sig);
// The signal that asked, or 0.
int stop_signal();
// The conventional exit status for it (128 + signal), or status when none came.
int exit_status_after_signal(int status);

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
// Takes a requested suspension: hooks, stop, hooks. True when it did.
bool suspend_if_requested();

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
