/*
 * Keeps the latest stop signal in one atomic integer, which the handler writes and the other
 * functions read, so that loops end by polling it. Nothing sets it back to 0: after a first
 * signal, later waits return false at once.
 */
#include "ptz/stop_signals.h"

#include <algorithm>
#include <atomic>
#include <initializer_list>
#include <csignal>
#include <thread>

namespace tavo {
namespace {

std::atomic<int> g_signal{0};

void on_stop(int sig) { g_signal = sig; }

} // namespace

void install_stop_signals()
{
    struct sigaction sa{};
    sa.sa_handler = on_stop;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;
    for (const int sig : {SIGINT, SIGTERM, SIGHUP})
        sigaction(sig, &sa, nullptr);
}

bool stop_requested() { return g_signal != 0; }

int stop_signal() { return g_signal; }

// SIGINT is 2, so a run ended by Ctrl-C gives 130, whatever status was passed.
int exit_status_after_signal(int status) { return g_signal != 0 ? 128 + g_signal : status; }

bool sleep_unless_stopped(std::chrono::milliseconds d)
{
    // Short steps: a signal that lands between the check and the sleep costs
    // at most one step.
    constexpr auto kStep = std::chrono::milliseconds(10);
    const auto until = std::chrono::steady_clock::now() + d;
    while (!stop_requested()) {
        const auto left = until - std::chrono::steady_clock::now();
        // A zero or negative d returns true without sleeping, unless a stop came first.
        if (left <= std::chrono::steady_clock::duration::zero())
            return true;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(left, kStep));
    }
    return false;
}

} // namespace tavo
