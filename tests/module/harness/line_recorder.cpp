// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
#include "harness/line_recorder.h"

#include <cerrno>
#include <cstdio>
#include <dlfcn.h>
#include <map>
#include <time.h>
#include <unistd.h>

namespace harness {
namespace {

// Replaces write() and nanosleep() for the process and keeps one shared record of the calls made
// while armed. Each armed call is numbered, checked against the faults planned for that number,
// given a simulated or real result, and appended to the events that trace() later turns into text.
// Disarmed calls go straight to the next definition in the library search order, so ordinary
// output still works.
struct Fault {
    bool zero = false;
    int error = 0;
};

// Writes and sleeps are numbered separately, so a fault planned for sleep 2 does not depend on how
// many writes came before it.
struct Recorder {
    bool armed = false;
    bool passthrough = false;
    std::vector<LineEvent> events;
    size_t writes = 0;
    size_t sleeps = 0;
    std::map<size_t, Fault> write_faults;
    std::map<size_t, int> sleep_faults;
};

Recorder &recorder()
{
    // Built on first use, because write() may be called before the static objects of this file
    // would have been initialised.
    static Recorder r;
    return r;
}

template <typename Fn> Fn next_symbol(const char *name)
{
    // RTLD_NEXT skips this executable's own definition; a default lookup would find the
    // replacement again and recurse without end.
    void *sym = dlsym(RTLD_NEXT, name);
    if (sym == nullptr) {
        std::fprintf(stderr, "harness: no libc %s\n", name);
        std::abort();
    }
    return reinterpret_cast<Fn>(sym);
}

ssize_t real_write(int fd, const void *buf, size_t n)
{
    static const auto fn = next_symbol<ssize_t (*)(int, const void *, size_t)>("write");
    return fn(fd, buf, n);
}

int real_nanosleep(const struct timespec *req, struct timespec *rem)
{
    static const auto fn = next_symbol<int (*)(const struct timespec *, struct timespec *)>("nanosleep");
    return fn(req, rem);
}

} // namespace

void arm()
{
    Recorder &r = recorder();
    // Everything starts over: events, counters, planned faults and passthrough. Faults must
    // therefore be planned after arm(), or they are lost.
    r = Recorder{};
    r.armed = true;
}

// Only the flag changes, so the events can still be read after recording stops.
void disarm() { recorder().armed = false; }
void set_passthrough(bool on) { recorder().passthrough = on; }
void fail_write(int k, int error) { recorder().write_faults[static_cast<size_t>(k)] = Fault{false, error}; }
void write_returns_zero(int k) { recorder().write_faults[static_cast<size_t>(k)] = Fault{true, 0}; }
void fail_sleep(int k, int error) { recorder().sleep_faults[static_cast<size_t>(k)] = error; }
const std::vector<LineEvent> &events() { return recorder().events; }
size_t write_calls() { return recorder().writes; }
size_t sleep_calls() { return recorder().sleeps; }

std::string trace(int line_fd)
{
    std::string out;
    char piece[64];
    for (const LineEvent &e : recorder().events) {
        if (e.kind == LineEvent::Write) {
            const char *suffix = e.result < 0 ? "!" : e.result == 0 ? "=0" : "";
            // The short form is kept for a single byte on the expected descriptor. Anything else
            // is spelled out, so six bytes starting with 01 in one write to descriptor 7 read
            // "fd7:01[6]".
            if (e.fd == line_fd && e.length == 1)
                std::snprintf(piece, sizeof piece, "%02X%s", e.byte, suffix);
            else
                std::snprintf(piece, sizeof piece, "fd%d:%02X[%zu]%s", e.fd, e.byte, e.length, suffix);
        } else if (e.seconds == 0 && e.nanoseconds == 100000) {
            std::snprintf(piece, sizeof piece, "~%s", e.result < 0 ? "!" : "");
        } else {
            std::snprintf(piece, sizeof piece, "~%llds%ldns%s", e.seconds, e.nanoseconds, e.result < 0 ? "!" : "");
        }
        if (!out.empty())
            out += ' ';
        out += piece;
    }
    return out;
}

} // namespace harness

using harness::LineEvent;
using harness::recorder;

extern "C" ssize_t write(int fd, const void *buf, size_t n)
{
    auto &r = recorder();
    if (!r.armed)
        return harness::real_write(fd, buf, n);

    LineEvent e{LineEvent::Write};
    e.fd = fd;
    e.length = n;
    e.byte = n > 0 ? *static_cast<const uint8_t *>(buf) : 0;
    // The counter goes up before the lookup, which makes the first call number 1. Calls that fail
    // by plan are counted too.
    const auto fault = r.write_faults.find(++r.writes);
    if (fault != r.write_faults.end() && !fault->second.zero) {
        e.result = -1;
        e.error = fault->second.error;
    } else if (fault != r.write_faults.end()) {
        e.result = 0;
    } else if (r.passthrough) {
        e.result = harness::real_write(fd, buf, n);
        e.error = e.result < 0 ? errno : 0;
    } else {
        e.result = static_cast<long>(n);
    }
    r.events.push_back(e);
    // errno is set last, since storing the event may allocate memory and disturb it.
    if (e.result < 0)
        errno = e.error;
    return e.result;
}

extern "C" int nanosleep(const struct timespec *req, struct timespec *rem)
{
    auto &r = recorder();
    if (!r.armed)
        return harness::real_nanosleep(req, rem);

    LineEvent e{LineEvent::Sleep};
    e.seconds = static_cast<long long>(req->tv_sec);
    e.nanoseconds = static_cast<long>(req->tv_nsec);
    e.remainder_given = rem != nullptr;
    // Passthrough is not consulted here: an armed sleep is recorded and returns at once, so tests
    // do not wait for the pauses.
    const auto fault = r.sleep_faults.find(++r.sleeps);
    if (fault != r.sleep_faults.end()) {
        e.result = -1;
        e.error = fault->second;
    }
    r.events.push_back(e);
    if (e.result < 0)
        errno = e.error;
    return static_cast<int>(e.result);
}
