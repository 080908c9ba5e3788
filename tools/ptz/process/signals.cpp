#include "ptz/process/signals.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <pthread.h>
#include <sys/ioctl.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

namespace tavo {
namespace {

// Everything the handler reads or writes, and what the waits keep between
// calls: the process's own state, in one place. Constant-initialised, so it
// is there before main, and plain enough for a signal handler.
struct ProcessState {
    std::atomic<bool> rule_installed{false};
    // The signal rule: the first stop signal, and a suspension asked for.
    std::atomic<int> stop_signal{0};
    std::atomic<unsigned> stop_count{0};
    std::atomic<bool> suspend{false};
    std::atomic<int> suspend_signal{SIGTSTP}; // the job-control stop that asked last
    // The suspension's hooks, newest first, and the time spent suspended so
    // far (the main thread's alone).
    SuspendHooks *hooks = nullptr;
    std::chrono::steady_clock::duration suspended{};
    // The line's deadline (the watch, below) has given up on the line of
    // the call under way.
    std::atomic<bool> deadline_passed{false};
    // The last resort of a crash. The settings are set before the descriptor
    // that publishes them (a release store).
    termios port_found{};
    bool lift_port_hold = true;
    std::atomic<int> port{-1};
    termios terminal_found{};
    std::atomic<int> terminal{-1};
    // The note, in one of two buffers: the one not published is written.
    char notes[2][1024]{};
    std::atomic<const char *> note{nullptr};
    // The tool's own stderr, which a call's capture of the module's stderr
    // may have replaced when the last resort comes.
    std::atomic<int> own_stderr{-1};
};
ProcessState g_process;

// The line's deadline is kept by a thread of its own, which every signal
// passes by: however the call that runs blocks signals or spins, the watch
// still sees its time run out. Armed by a CallDeadline, on the thread that
// calls the module (the caller).
struct DeadlineWatch {
    std::mutex lock;
    std::condition_variable changed;
    bool armed = false;
    unsigned long long call = 0; // which call it is armed for
    std::chrono::steady_clock::time_point due;
    std::chrono::microseconds within{};
    int fd = -1; // the line the call writes to, or -1
    pthread_t caller{};
};
DeadlineWatch *g_watch = nullptr; // made once, and kept to the end

int deadline_signal() { return SIGRTMIN; }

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

// The job-control stops: Ctrl-Z, and a background read or write of the
// terminal. Each suspends the session as Ctrl-Z does, cameras stopped first.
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

// Whether this is the watch cutting the caller's write short: sent to one
// thread by this process (the kernel sets both; no other process can send
// that code). The same number sent from outside is an ordinary signal.
bool is_deadline_kick(int sig, const siginfo_t *info)
{
    return sig == deadline_signal() && info->si_code == SI_TKILL && info->si_pid == getpid();
}

void write_all(int fd, const char *text)
{
    for (size_t n = strlen(text); n > 0;) {
        const ssize_t w = write(fd, text, n);
        if (w <= 0)
            return;
        text += w;
        n -= static_cast<size_t>(w);
    }
}

// Gives back what the tool holds and says why it ends, and which cameras
// may still be moving. Async-signal-safe calls only.
void last_resort(const char *why, const char *detail)
{
    const int fd = g_process.port.load(std::memory_order_acquire);
    if (fd >= 0) {
        tcflush(fd, TCOFLUSH);
        tcsetattr(fd, TCSANOW, &g_process.port_found);
        if (g_process.lift_port_hold)
            ioctl(fd, TIOCNXCL);
    }
    const int terminal = g_process.terminal.load(std::memory_order_acquire);
    if (terminal >= 0)
        tcsetattr(terminal, TCSANOW, &g_process.terminal_found);
    const char *note = g_process.note.load();
    const bool moving = note != nullptr && *note != '\0';
    if (!moving && detail == nullptr)
        return;
    const int err = own_stderr();
    write_all(err, "tavo-ptz: ");
    write_all(err, why);
    if (detail != nullptr)
        write_all(err, detail);
    write_all(err, moving ? ": " : "\n");
    if (moving)
        write_all(err, note);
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
        g_process.suspend_signal = sig;
        g_process.suspend = true;
    } else {
        int none = 0;
        g_process.stop_signal.compare_exchange_strong(none, sig);
        ++g_process.stop_count;
    }
    errno = saved_errno;
}

void at_exit()
{
    if (g_process.port.load() < 0 && g_process.terminal.load() < 0)
        return;
    last_resort("ended before its session gave the port back (the module ended the tool?)", nullptr);
    _exit(1);
}

} // namespace

void install_signal_rule()
{
    if (g_process.rule_installed.exchange(true))
        return;
    // The copy of stderr the last resort writes to, made while it is still
    // the tool's own.
    g_process.own_stderr = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    struct sigaction sa{};
    sa.sa_sigaction = on_signal;
    sigfillset(&sa.sa_mask);
    sa.sa_flags = SA_SIGINFO;
    for (int sig = 1; sig <= SIGRTMAX; ++sig)
        if (is_job_stop(sig) || default_ends_process(sig))
            (void)sigaction(sig, &sa, nullptr); // refused for KILL, STOP and the C library's own
    // A module, or anything else, that ends the process with the port still
    // held: given back, said, and never a success.
    (void)std::atexit(at_exit);
    (void)std::at_quick_exit(at_exit);
}

bool signal_rule_installed() { return g_process.rule_installed; }

int own_stderr()
{
    const int copy = g_process.own_stderr.load();
    return copy >= 0 ? copy : STDERR_FILENO;
}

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

SuspendHooks::SuspendHooks(std::function<void()> before_suspend, std::function<void()> after_continue)
    : before_(std::move(before_suspend)), after_(std::move(after_continue)), older_(g_process.hooks)
{
    g_process.hooks = this;
}

SuspendHooks::~SuspendHooks()
{
    for (SuspendHooks **h = &g_process.hooks; *h != nullptr; h = &(*h)->older_)
        if (*h == this) {
            *h = older_;
            break;
        }
}

bool suspend_requested() { return g_process.suspend; }

int suspend_signal() { return g_process.suspend_signal; }

bool suspend_if_requested()
{
    static bool taking = false; // a hook that waits must not suspend again
    if (!g_process.suspend || taking || stop_requested())
        return false;
    taking = true;
    std::vector<SuspendHooks *> hooks;
    for (SuspendHooks *h = g_process.hooks; h != nullptr; h = h->older_)
        hooks.push_back(h);
    for (SuspendHooks *h : hooks)
        if (h->before_)
            h->before_();
    g_process.suspend = false;
    const auto stopped_at = std::chrono::steady_clock::now();
    // SIGSTOP, not SIGTSTP: the kernel drops a SIGTSTP in an orphaned
    // process group, and the cameras are already stopped. A stop asked for
    // meanwhile (Ctrl-C at once after Ctrl-Z) is the end, not a suspension.
    // raise() returns here once the tool is continued.
    if (!stop_requested())
        (void)raise(SIGSTOP);
    // cppcheck-suppress unreachableCode
    g_process.suspended += std::chrono::steady_clock::now() - stopped_at;
    for (auto h = hooks.rbegin(); h != hooks.rend(); ++h)
        if ((*h)->after_)
            (*h)->after_();
    taking = false;
    return true;
}

bool stop_requested() { return g_process.stop_signal != 0; }

int stop_signal() { return g_process.stop_signal; }

unsigned stop_signals_received() { return g_process.stop_count; }

int exit_status_after_signal(int status)
{
    const int sig = g_process.stop_signal;
    return sig != 0 ? 128 + sig : status;
}

int poll_unless_stopped(pollfd *fds, nfds_t n, int timeout_ms)
{
    sigset_t all;
    sigfillset(&all);
    sigset_t open;
    pthread_sigmask(SIG_BLOCK, &all, &open);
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
    const auto suspended_before = g_process.suspended;
    while (!stop_requested()) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            until + (g_process.suspended - suspended_before) - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return true;
        poll_unless_stopped(nullptr, 0, static_cast<int>(std::min<std::chrono::milliseconds::rep>(left.count(), 1000000)));
    }
    return false;
}

namespace {

// The watch's thread: waits for a call's deadline. When it runs out, the
// line is made non-blocking and the caller's write cut short, so the write
// the module retries fails at once (EAGAIN) and the call returns; the call
// has as long again. When that runs out too the module is stuck in a loop of
// its own, and nothing else will end it: the last resort.
void keep_deadlines(DeadlineWatch &w)
{
    std::unique_lock<std::mutex> held(w.lock);
    for (;;) {
        w.changed.wait(held, [&] { return w.armed; });
        const unsigned long long call = w.call;
        if (w.changed.wait_until(held, w.due, [&] { return !w.armed || w.call != call; }))
            continue;
        if (!g_process.deadline_passed.exchange(true)) {
            if (w.fd >= 0)
                fcntl(w.fd, F_SETFL, fcntl(w.fd, F_GETFL) | O_NONBLOCK);
            pthread_kill(w.caller, deadline_signal());
            w.due += w.within;
        } else {
            last_resort("the module has not returned from a call in twice the line's deadline", nullptr);
            _exit(1);
        }
    }
}

} // namespace

Expected<Done> prepare_line_deadline()
{
    if (g_watch != nullptr)
        return Done{};
    if (!signal_rule_installed())
        return Refusal{Refused::Failed, "the line's deadline needs the signal rule installed first"};
    auto *watch = new (std::nothrow) DeadlineWatch;
    if (watch == nullptr)
        return Refusal{Refused::Failed, "cannot keep the line's deadline: out of memory"};
    // The thread takes no signal: each is for the caller or the session.
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &before);
    std::thread thread;
    std::string why;
    try {
        thread = std::thread(keep_deadlines, std::ref(*watch));
    } catch (const std::system_error &e) {
        why = e.code().message();
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (!thread.joinable()) {
        delete watch;
        return Refusal{Refused::Failed, "cannot keep the line's deadline: " + why};
    }
    thread.detach();
    g_watch = watch;
    return Done{};
}

CallDeadline::CallDeadline(int fd, std::chrono::microseconds within)
{
    // Nothing but the watch's kick and a fault reaches the tool while the
    // call runs: a stop signal would cut the module's pause short (a failure
    // it reports), so it waits, pending, until the call returns.
    sigset_t waiting;
    sigfillset(&waiting);
    for (const int through : {deadline_signal(), SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP, SIGSYS, SIGABRT})
        sigdelset(&waiting, through);
    pthread_sigmask(SIG_BLOCK, &waiting, &before_);
    g_process.deadline_passed = false;
    if (g_watch == nullptr)
        return;
    {
        const std::lock_guard<std::mutex> held(g_watch->lock);
        g_watch->within = std::max(within, std::chrono::microseconds(1));
        g_watch->due = std::chrono::steady_clock::now() + g_watch->within;
        g_watch->fd = fd;
        g_watch->caller = pthread_self();
        ++g_watch->call;
        g_watch->armed = true;
    }
    g_watch->changed.notify_one();
    armed_ = true;
}

bool CallDeadline::finish()
{
    if (armed_) {
        // The watch acts on no call once this one is done: it sees the
        // disarm under its lock before it acts, or has acted already.
        {
            const std::lock_guard<std::mutex> held(g_watch->lock);
            g_watch->armed = false;
            g_watch->fd = -1;
        }
        g_watch->changed.notify_one();
        armed_ = false;
    }
    if (!unblocked_) {
        unblocked_ = true;
        pthread_sigmask(SIG_SETMASK, &before_, nullptr);
    }
    return g_process.deadline_passed;
}

void hold_port_for_last_resort(int fd, const termios &found, bool lift_hold)
{
    g_process.port = -1;
    g_process.port_found = found;
    g_process.lift_port_hold = lift_hold;
    g_process.port.store(fd, std::memory_order_release);
}

void forget_port_for_last_resort() { g_process.port = -1; }

void hold_terminal_for_last_resort(int fd, const termios &found)
{
    g_process.terminal = -1;
    g_process.terminal_found = found;
    g_process.terminal.store(fd, std::memory_order_release);
}

void forget_terminal_for_last_resort() { g_process.terminal = -1; }

void set_last_resort_note(const std::string &cameras_moving)
{
    const char *now = g_process.note.load();
    char *next = now == g_process.notes[0] ? g_process.notes[1] : g_process.notes[0];
    const size_t n = std::min(cameras_moving.size(), sizeof g_process.notes[0] - 2);
    std::memcpy(next, cameras_moving.data(), n);
    next[n] = n > 0 ? '\n' : '\0';
    next[n + (n > 0 ? 1 : 0)] = '\0';
    g_process.note.store(next);
}

} // namespace tavo
