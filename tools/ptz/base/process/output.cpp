// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
#include "ptz/base/process/output.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <iostream>
#include <mutex>
#include <poll.h>
#include <streambuf>
#include <string>
#include <thread>
#include <system_error>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "ptz/base/process/signal_rule.h"

namespace tavo {
namespace {

// More than this waiting, and the stream is taken as lost: a reader that
// never reads does not get to fill the memory.
constexpr size_t kMostKept = 16u << 20;

// One stream's output kept in memory and the thread that writes it. The two
// streams are written apart, so that a standard output that takes nothing
// never keeps what the tool says on stderr back. Made once and never
// destroyed: at the very end a writer may still be blocked.
struct Stream {
    explicit Stream(int descriptor) : fd(descriptor) {}
    int fd; // where it is written
    std::mutex mutex;
    std::condition_variable wake;    // for the writer: there is something
    std::condition_variable written; // for the end: the writer wrote
    std::string kept;
    bool writing = false; // the writer has taken a piece and writes it
    size_t in_hand = 0;   // its size
    bool failed = false;
    int error = 0;
};

// The tool's output: its own stderr, the two streams once started, and the
// stop signals received when the session's end began (one more ends the
// wait for output that does not leave).
struct ToolOutput {
    std::atomic<int> own_stderr{-1};
    Stream *out = nullptr, *err = nullptr;
    std::atomic<long> signals_at_end{-1};
};
ToolOutput g_output;

void keep(Stream &s, const char *text, size_t n)
{
    if (n == 0)
        return;
    {
        const std::lock_guard<std::mutex> lock(s.mutex);
        if (s.failed)
            return;
        if (s.kept.size() + s.in_hand + n > kMostKept) {
            s.failed = true;
            s.error = ENOBUFS;
            return;
        }
        s.kept.append(text, n);
    }
    s.wake.notify_one();
}

// std::cout's and std::cerr's buffer once the output is started: what is
// written is kept as the stream is flushed (std::cerr flushes at every
// write), so the writer is woken once a line or a trace record, not once a
// word.
class KeptBuffer : public std::streambuf {
public:
    explicit KeptBuffer(Stream &s) : stream_(s) { setp(buffer_, buffer_ + sizeof buffer_); }

protected:
    int_type overflow(int_type c) override
    {
        keep_buffered();
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
        }
        return traits_type::not_eof(c);
    }
    int sync() override
    {
        keep_buffered();
        return 0;
    }

private:
    void keep_buffered()
    {
        keep(stream_, pbase(), static_cast<size_t>(pptr() - pbase()));
        setp(buffer_, buffer_ + sizeof buffer_);
    }
    Stream &stream_;
    char buffer_[4096];
};

// Writes all of text to fd; 0, or errno. A descriptor the tool was given
// non-blocking is waited on.
int write_out(int fd, const std::string &text)
{
    for (size_t done = 0; done < text.size();) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN) {
            pollfd p{fd, POLLOUT, 0};
            (void)poll(&p, 1, -1);
            continue;
        }
        return n < 0 ? errno : EIO;
    }
    return 0;
}

void write_kept(Stream *stream)
{
    // The writer yields to the thread that calls the module: woken by a
    // line of the trace, it writes it once that thread waits, rather than
    // putting itself between a request's calls and their frames.
    (void)setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 19);
    Stream &s = *stream;
    std::unique_lock<std::mutex> lock(s.mutex);
    for (;;) {
        s.wake.wait(lock, [&] { return !s.kept.empty(); });
        std::string text;
        text.swap(s.kept);
        s.writing = true;
        s.in_hand = text.size();
        lock.unlock();
        const int error = write_out(s.fd, text);
        lock.lock();
        s.writing = false;
        s.in_hand = 0;
        if (error != 0) {
            s.failed = true;
            s.error = error;
            s.kept.clear(); // lost with the stream
        }
        s.written.notify_all();
    }
}

bool settled(const Stream &s) { return s.failed || (s.kept.empty() && !s.writing); }

// Waits until the stream has written what it keeps (or has failed); false
// when a stop signal came meanwhile (if signals end the wait) or `most`
// passed.
bool wait_settled(Stream &s, bool signals_end_it, std::chrono::milliseconds most)
{
    const long marked = g_output.signals_at_end.load();
    const unsigned signals_before = marked >= 0 ? static_cast<unsigned>(marked) : stop_signals_received();
    const auto until = std::chrono::steady_clock::now() + most;
    std::unique_lock<std::mutex> lock(s.mutex);
    while (!settled(s)) {
        s.written.wait_for(lock, std::chrono::milliseconds(50));
        if ((signals_end_it && stop_signals_received() != signals_before) || std::chrono::steady_clock::now() > until)
            return false;
    }
    return true;
}

} // namespace

void keep_own_stderr()
{
    int none = -1;
    const int copy = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    if (copy >= 0 && !g_output.own_stderr.compare_exchange_strong(none, copy))
        close(copy);
}

int own_stderr()
{
    const int copy = g_output.own_stderr.load();
    return copy >= 0 ? copy : STDERR_FILENO;
}

Expected<Done> start_output()
{
    if (g_output.out != nullptr)
        return Done{};
    keep_own_stderr();
    // Never destroyed, nor the buffers: the standard streams are flushed at
    // exit, after every static of the tool's own is gone. A writer that did
    // start before the other could not waits on a stream nothing is kept in.
    auto *out = new Stream(STDOUT_FILENO); // NOLINT(cppcoreguidelines-owning-memory)
    auto *err = new Stream(own_stderr());  // NOLINT(cppcoreguidelines-owning-memory)
    // The writers take no signal: they are the thread that calls the module's.
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &before);
    std::string why;
    try {
        std::thread(write_kept, out).detach();
        std::thread(write_kept, err).detach();
    } catch (const std::system_error &e) {
        why = e.code().message();
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    // Without its writers the output stays as it is, and is written where
    // it is said.
    if (!why.empty())
        return Refusal{Refused::Failed, "cannot start a thread to write its output: " + why};
    (void)std::fflush(stdout);
    (void)std::fflush(stderr);
    std::cout.flush();
    std::cerr.flush();
    g_output.out = out;
    g_output.err = err;
    std::cout.rdbuf(new KeptBuffer(*g_output.out)); // NOLINT(cppcoreguidelines-owning-memory)
    std::cerr.rdbuf(new KeptBuffer(*g_output.err)); // NOLINT(cppcoreguidelines-owning-memory)
    return Done{};
}

void let_output_out(std::chrono::milliseconds most)
{
    std::cout.flush();
    std::cerr.flush();
    if (g_output.out == nullptr)
        return;
    (void)wait_settled(*g_output.out, false, most);
    (void)wait_settled(*g_output.err, false, most);
}

bool output_lost()
{
    if (g_output.out == nullptr)
        return !std::cout;
    const std::lock_guard<std::mutex> lock(g_output.out->mutex);
    return g_output.out->failed;
}

void output_end_begins()
{
    long none = -1;
    g_output.signals_at_end.compare_exchange_strong(none, static_cast<long>(stop_signals_received()));
}

OutputEnd drain_output()
{
    OutputEnd end;
    std::cout.flush();
    std::cerr.flush();
    if (g_output.out == nullptr) {
        const bool out_failed = std::fflush(stdout) != 0 || std::ferror(stdout) != 0 || !std::cout;
        end.out_error = out_failed ? errno : 0;
        end.out_taken = !out_failed;
        end.err_taken = std::fflush(stderr) == 0 && std::ferror(stderr) == 0;
        return end;
    }
    const auto forever = std::chrono::hours(24 * 365);
    end.abandoned = !wait_settled(*g_output.out, true, forever);
    // stderr is its own: it has been going on meanwhile, however stdout is.
    if (!end.abandoned)
        end.abandoned = !wait_settled(*g_output.err, true, forever);
    {
        const std::lock_guard<std::mutex> lock(g_output.out->mutex);
        end.out_taken = !g_output.out->failed && g_output.out->kept.empty() && !g_output.out->writing;
        end.out_error = g_output.out->error;
        end.out_left = g_output.out->kept.size() + g_output.out->in_hand;
    }
    {
        const std::lock_guard<std::mutex> lock(g_output.err->mutex);
        end.err_taken = !g_output.err->failed && g_output.err->kept.empty() && !g_output.err->writing;
    }
    return end;
}

bool drain_errors_briefly()
{
    if (g_output.err == nullptr)
        return std::fflush(stderr) == 0;
    std::cerr.flush();
    if (!wait_settled(*g_output.err, false, std::chrono::seconds(1)))
        return false;
    const std::lock_guard<std::mutex> lock(g_output.err->mutex);
    return !g_output.err->failed;
}

} // namespace tavo
