// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
#include "ptz/base/process/signal_rule.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

#include "ptz/base/process/last_resort.h"

namespace tavo {
namespace {

// What the handler has noted. Constant-initialised, so it is there before
// main, and plain enough for a signal handler.
struct SignalsNoted {
    std::atomic<bool> installed{false};
    std::atomic<int> stop_signal{0};
    std::atomic<unsigned> stop_count{0};
    std::atomic<bool> suspension{false};
    std::atomic<int> suspend_signal{SIGTSTP}; // the job-control stop that asked last
    int wake_read = -1, wake_write = -1;
};
SignalsNoted g_noted;

// The default actions that end nothing: ignored, or a job-control stop.
// Every other signal's default ends the process.
bool default_ends_process(int sig)
{
    switch (sig) {
    case SIGCHLD:
    case SIGCONT:
    case SIGURG:
    case SIGWINCH:
    case SIGSTOP:
    case SIGTSTP:
    case SIGTTIN:
    case SIGTTOU: return false;
    default: return true;
    }
}

// Ctrl-Z, and a background read or write of the terminal: each suspends the
// session as Ctrl-Z does, the cameras stopped first.
bool is_job_stop(int sig) { return sig == SIGTSTP || sig == SIGTTIN || sig == SIGTTOU; }

// The names of the standard signals (sigabbrev_np is newer than the oldest
// recorder's glibc); the real-time ones are named from SIGRTMIN.
struct SignalName {
    int sig;
    const char *name;
};
constexpr SignalName kSignalNames[] = {
    {SIGHUP, "SIGHUP"},       {SIGINT, "SIGINT"},       {SIGQUIT, "SIGQUIT"},     {SIGILL, "SIGILL"},
    {SIGTRAP, "SIGTRAP"},     {SIGABRT, "SIGABRT"},     {SIGBUS, "SIGBUS"},       {SIGFPE, "SIGFPE"},
    {SIGKILL, "SIGKILL"},     {SIGUSR1, "SIGUSR1"},     {SIGSEGV, "SIGSEGV"},     {SIGUSR2, "SIGUSR2"},
    {SIGPIPE, "SIGPIPE"},     {SIGALRM, "SIGALRM"},     {SIGTERM, "SIGTERM"},     {SIGSTKFLT, "SIGSTKFLT"},
    {SIGCHLD, "SIGCHLD"},     {SIGCONT, "SIGCONT"},     {SIGSTOP, "SIGSTOP"},     {SIGTSTP, "SIGTSTP"},
    {SIGTTIN, "SIGTTIN"},     {SIGTTOU, "SIGTTOU"},     {SIGURG, "SIGURG"},       {SIGXCPU, "SIGXCPU"},
    {SIGXFSZ, "SIGXFSZ"},     {SIGVTALRM, "SIGVTALRM"}, {SIGPROF, "SIGPROF"},     {SIGWINCH, "SIGWINCH"},
    {SIGIO, "SIGIO"},         {SIGPWR, "SIGPWR"},       {SIGSYS, "SIGSYS"},
};

const char *standard_name(int sig)
{
    for (const SignalName &s : kSignalNames)
        if (s.sig == sig)
            return s.name;
    return nullptr;
}

// Whether the handler may return: not for a fault the kernel raised for the
// instruction being run (it would run it again), nor for the tool's own
// abort(), which raises again once the handler returns.
bool cannot_return(int sig, const siginfo_t *info)
{
    switch (sig) {
    case SIGSEGV:
    case SIGBUS:
    case SIGILL:
    case SIGFPE:
    case SIGTRAP:
    case SIGSYS: return info->si_code > 0;
    case SIGABRT: return info->si_pid == getpid();
    default: return false;
    }
}

// Whether this is the deadline cutting the caller's write short: sent to one
// thread by this process (the kernel sets both; no other process can send
// that code). The same number sent from outside is an ordinary signal.
bool is_deadline_kick(int sig, const siginfo_t *info)
{
    return sig == deadline_kick_signal() && info->si_code == SI_TKILL && info->si_pid == getpid();
}

void wake_the_waits()
{
    const char byte = 0;
    // A full pipe is readable already: nothing more to do when it is.
    if (write(g_noted.wake_write, &byte, 1) < 0)
        return;
}

void on_signal(int sig, siginfo_t *info, void *)
{
    const int saved_errno = errno;
    if (is_deadline_kick(sig, info)) {
        // Nothing to do: the write it interrupted returns, and the one the
        // module retries finds the line non-blocking. A late one, after the
        // call, changes nothing either.
    } else if (cannot_return(sig, info)) {
        const char *name = standard_name(sig);
        last_resort("ended by ", name != nullptr ? name : "a signal");
        // Returning runs the fault again (or abort raises again), now to the
        // default action: the tool ends as the signal ends a program.
        (void)signal(sig, SIG_DFL);
    } else if (is_job_stop(sig)) {
        g_noted.suspend_signal = sig;
        g_noted.suspension = true;
        wake_the_waits();
    } else {
        int none = 0;
        g_noted.stop_signal.compare_exchange_strong(none, sig);
        ++g_noted.stop_count;
        wake_the_waits();
    }
    errno = saved_errno;
}

} // namespace

void install_signal_rule()
{
    if (g_noted.installed.exchange(true))
        return;
    int wake[2] = {-1, -1};
    if (pipe2(wake, O_NONBLOCK | O_CLOEXEC) == 0) {
        g_noted.wake_read = wake[0];
        g_noted.wake_write = wake[1];
    }
    struct sigaction sa{};
    sa.sa_sigaction = on_signal;
    sigfillset(&sa.sa_mask);
    sa.sa_flags = SA_SIGINFO;
    for (int sig = 1; sig <= SIGRTMAX; ++sig)
        if (is_job_stop(sig) || default_ends_process(sig))
            (void)sigaction(sig, &sa, nullptr); // refused for KILL, STOP and the C library's own
}

bool signal_rule_installed() { return g_noted.installed && g_noted.wake_read >= 0; }

int signal_wake_fd() { return g_noted.wake_read; }

void drain_signal_wakes()
{
    char buf[64];
    while (g_noted.wake_read >= 0 && read(g_noted.wake_read, buf, sizeof buf) > 0) {
    }
}

bool stop_requested() { return g_noted.stop_signal != 0; }

int stop_signal() { return g_noted.stop_signal; }

unsigned stop_signals_received() { return g_noted.stop_count; }

bool suspension_asked() { return g_noted.suspension; }

int suspend_signal() { return g_noted.suspend_signal; }

void suspension_taken() { g_noted.suspension = false; }

int deadline_kick_signal() { return SIGRTMIN; }

std::string signal_name(int sig)
{
    if (const char *name = standard_name(sig))
        return name;
    if (sig == SIGRTMAX)
        return "SIGRTMAX";
    if (sig >= SIGRTMIN && sig < SIGRTMAX)
        return sig == SIGRTMIN ? "SIGRTMIN" : "SIGRTMIN+" + std::to_string(sig - SIGRTMIN);
    return "signal " + std::to_string(sig);
}

} // namespace tavo
