#include "ptz/host/stop_signals.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <initializer_list>
#include <vector>
#include <sys/ioctl.h>
#include <unistd.h>

namespace tavo {
namespace {

// The signals that end a session, with the names the trace gives them (a
// table of its own: sigabbrev_np is newer than the oldest recorder's glibc).
struct StopSignal {
    int sig;
    const char *name;
};
constexpr StopSignal kStopSignals[] = {{SIGINT, "SIGINT"},   {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"},
                                       {SIGPIPE, "SIGPIPE"}, {SIGQUIT, "SIGQUIT"}, {SIGALRM, "SIGALRM"},
                                       {SIGUSR1, "SIGUSR1"}, {SIGUSR2, "SIGUSR2"}};

std::atomic<int> g_signal{0};
std::atomic<bool> g_suspend{false};
// The hooks a suspension runs, newest first; time spent suspended so far.
SuspendHooks *g_hooks = nullptr;
std::chrono::steady_clock::duration g_suspended{};

// The port the last resort gives back. Plain globals set before the handler
// can read them (the fd is published last, with a release store).
termios g_found{};
std::atomic<int> g_port{-1};
// Raises grace_signal() once the grace after a stop signal is over: a signal
// of its own, since SIGALRM from outside is a stop signal.
timer_t g_grace_timer{};
int grace_signal() { return SIGRTMIN; }
// The user's terminal, when the tool has changed it.
termios g_terminal_found{};
std::atomic<int> g_terminal{-1};
// The note, in one of two buffers: the one not published is written.
char g_notes[2][1024];
std::atomic<const char *> g_note{nullptr};
// The tool's own stderr, which a call's capture of the module's stderr may
// have replaced when the last resort comes.
std::atomic<int> g_stderr{-1};

void on_stop(int sig)
{
    const bool first = g_signal.exchange(sig) == 0;
    if (!first || g_port.load() < 0)
        return;
    // timer_settime, unlike setitimer, may be called from a handler.
    itimerspec t{};
    t.it_value.tv_sec = static_cast<time_t>(kExitGrace.count() / 1000);
    t.it_value.tv_nsec = static_cast<long>(kExitGrace.count() % 1000 * 1000000);
    timer_settime(g_grace_timer, 0, &t, nullptr);
}

void on_grace_over(int)
{
    // Async-signal-safe calls only.
    const int fd = g_port.load();
    if (fd >= 0) {
        tcflush(fd, TCOFLUSH);
        tcsetattr(fd, TCSANOW, &g_found);
        ioctl(fd, TIOCNXCL);
    }
    const int terminal = g_terminal.load();
    if (terminal >= 0)
        tcsetattr(terminal, TCSANOW, &g_terminal_found);
    const char *note = g_note.load();
    if (fd >= 0 && note != nullptr && *note != '\0') {
        const int err = g_stderr.load();
        ssize_t ignored = write(err >= 0 ? err : STDERR_FILENO, note, strlen(note));
        (void)ignored;
        _exit(1);
    }
    const int sig = g_signal.load();
    _exit(128 + (sig != 0 ? sig : SIGTERM));
}

void on_suspend(int) { g_suspend = true; }

sigset_t stop_set()
{
    sigset_t set;
    sigemptyset(&set);
    for (const StopSignal &s : kStopSignals)
        sigaddset(&set, s.sig);
    sigaddset(&set, SIGTSTP);
    return set;
}

void set_handler(int sig, void (*handler)(int))
{
    struct sigaction sa{};
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;
    sigaction(sig, &sa, nullptr);
}

} // namespace

void install_stop_signals()
{
    for (const StopSignal &s : kStopSignals)
        set_handler(s.sig, on_stop);
    set_handler(SIGTSTP, on_suspend);
}

std::string signal_name(int sig)
{
    if (sig == SIGTSTP)
        return "SIGTSTP";
    for (const StopSignal &s : kStopSignals)
        if (s.sig == sig)
            return s.name;
    return "signal " + std::to_string(sig);
}

SuspendHooks::SuspendHooks(std::function<void()> before_suspend, std::function<void()> after_continue)
    : before_(std::move(before_suspend)), after_(std::move(after_continue)), older_(g_hooks)
{
    g_hooks = this;
}

SuspendHooks::~SuspendHooks()
{
    for (SuspendHooks **h = &g_hooks; *h != nullptr; h = &(*h)->older_)
        if (*h == this) {
            *h = older_;
            break;
        }
}

bool suspend_requested() { return g_suspend; }

bool suspend_if_requested()
{
    static bool taking = false; // a hook that waits must not suspend again
    if (!g_suspend || taking || stop_requested())
        return false;
    taking = true;
    std::vector<SuspendHooks *> hooks;
    for (SuspendHooks *h = g_hooks; h != nullptr; h = h->older_)
        hooks.push_back(h);
    for (SuspendHooks *h : hooks)
        if (h->before_)
            h->before_();
    g_suspend = false;
    const auto stopped_at = std::chrono::steady_clock::now();
    // SIGSTOP, not SIGTSTP: the kernel drops a SIGTSTP in an orphaned
    // process group, and the cameras are already stopped.
    // raise() returns here once the tool is continued.
    (void)raise(SIGSTOP);
    // cppcheck-suppress unreachableCode
    g_suspended += std::chrono::steady_clock::now() - stopped_at;
    for (auto h = hooks.rbegin(); h != hooks.rend(); ++h)
        if ((*h)->after_)
            (*h)->after_();
    taking = false;
    return true;
}

bool stop_requested() { return g_signal != 0; }

int stop_signal() { return g_signal; }

int exit_status_after_signal(int status) { return g_signal != 0 ? 128 + g_signal : status; }

int poll_unless_stopped(pollfd *fds, nfds_t n, int timeout_ms)
{
    const sigset_t stops = stop_set();
    sigset_t open;
    pthread_sigmask(SIG_BLOCK, &stops, &open);
    int ready = -1;
    if (!stop_requested() && !suspend_requested()) {
        timespec t{timeout_ms / 1000, static_cast<long>(timeout_ms % 1000) * 1000000L};
        ready = ppoll(fds, n, timeout_ms < 0 ? nullptr : &t, &open);
    }
    int saved = errno;
    pthread_sigmask(SIG_SETMASK, &open, nullptr);
    if (suspend_if_requested()) {
        ready = -1;
        saved = EINTR;
    }
    errno = saved;
    return stop_requested() ? -1 : ready;
}

bool sleep_unless_stopped(std::chrono::milliseconds d)
{
    const auto until = std::chrono::steady_clock::now() + d;
    const auto suspended_before = g_suspended;
    while (!stop_requested()) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(until + (g_suspended - suspended_before) -
                                                                       std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return true;
        poll_unless_stopped(nullptr, 0, static_cast<int>(std::min<std::chrono::milliseconds::rep>(left.count(), 1000000)));
    }
    return false;
}

void hold_port_for_last_resort(int fd, const termios &found)
{
    g_port = -1;
    if (g_stderr.load() < 0)
        g_stderr = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    g_found = found;
    struct sigaction sa{};
    sa.sa_handler = on_grace_over;
    sigemptyset(&sa.sa_mask);
    sigaction(grace_signal(), &sa, nullptr);
    static const bool timer_made = [] {
        sigevent ev{};
        ev.sigev_notify = SIGEV_SIGNAL;
        ev.sigev_signo = grace_signal();
        return timer_create(CLOCK_MONOTONIC, &ev, &g_grace_timer) == 0;
    }();
    if (!timer_made)
        return; // no last resort: the tool still gives the port back itself
    g_port.store(fd, std::memory_order_release);
}

void set_last_resort_note(const std::string &line)
{
    const char *now = g_note.load();
    char *next = now == g_notes[0] ? g_notes[1] : g_notes[0];
    const size_t n = std::min(line.size(), sizeof g_notes[0] - 2);
    std::memcpy(next, line.data(), n);
    next[n] = n > 0 ? '\n' : '\0';
    next[n + (n > 0 ? 1 : 0)] = '\0';
    g_note.store(next);
}

void hold_terminal_for_last_resort(int fd, const termios &found)
{
    g_terminal_found = found;
    g_terminal.store(fd, std::memory_order_release);
}

void forget_terminal_for_last_resort() { g_terminal = -1; }

void forget_port_for_last_resort()
{
    g_port = -1;
    const itimerspec off{};
    timer_settime(g_grace_timer, 0, &off, nullptr);
}

} // namespace tavo
