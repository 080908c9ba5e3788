#include "ptz/process/output.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <deque>
#include <fcntl.h>
#include <iostream>
#include <mutex>
#include <poll.h>
#include <streambuf>
#include <thread>
#include <unistd.h>

#include "ptz/process/signals.h"

namespace tavo {
namespace {

// More than this waiting, and the stream is taken as lost: a reader that
// never reads does not get to fill the memory.
constexpr size_t kMostKept = 16u << 20;

struct Kept {
    int fd;
    std::string text;
};

struct StreamState {
    bool failed = false;
    int error = 0;
};

// The output kept in memory, in the order it was written across both
// streams, and the thread that writes it. Made once and never destroyed:
// at the very end the thread may still be blocked writing.
struct Output {
    std::mutex mutex;
    std::condition_variable wake;    // for the writer: there is something
    std::condition_variable written; // for the end: the writer wrote
    std::deque<Kept> kept;
    size_t kept_bytes = 0;
    bool writing = false; // the writer has taken a piece and writes it
    StreamState streams[2];
    // The tool's own stderr: a copy, since descriptor 2 is a memory file
    // while a call into the module runs (its messages are caught there).
    int own_stderr = STDERR_FILENO;
};
Output *g_output = nullptr;

size_t stream_index(int fd) { return fd == STDOUT_FILENO ? 0 : 1; }

void keep(int fd, const char *text, size_t n)
{
    Output &o = *g_output;
    {
        const std::lock_guard<std::mutex> lock(o.mutex);
        StreamState &s = o.streams[stream_index(fd)];
        if (s.failed)
            return;
        if (o.kept_bytes + n > kMostKept) {
            s.failed = true;
            s.error = ENOBUFS;
            return;
        }
        if (!o.kept.empty() && o.kept.back().fd == fd && !(o.writing && o.kept.size() == 1))
            o.kept.back().text.append(text, n);
        else
            o.kept.push_back({fd, std::string(text, n)});
        o.kept_bytes += n;
    }
    o.wake.notify_one();
}

// std::cout's and std::cerr's buffer once the output is started.
class KeptBuffer : public std::streambuf {
public:
    explicit KeptBuffer(int fd) : fd_(fd) {}

protected:
    int_type overflow(int_type c) override
    {
        if (traits_type::eq_int_type(c, traits_type::eof()))
            return traits_type::not_eof(c);
        const char ch = traits_type::to_char_type(c);
        keep(fd_, &ch, 1);
        return c;
    }
    std::streamsize xsputn(const char *s, std::streamsize n) override
    {
        keep(fd_, s, static_cast<size_t>(n));
        return n;
    }

private:
    int fd_;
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

void write_kept()
{
    Output &o = *g_output;
    std::unique_lock<std::mutex> lock(o.mutex);
    for (;;) {
        o.wake.wait(lock, [&] { return !o.kept.empty(); });
        o.writing = true;
        const int fd = o.kept.front().fd;
        const std::string text = std::move(o.kept.front().text);
        o.kept.front().text.clear();
        lock.unlock();
        const int error = write_out(fd == STDOUT_FILENO ? fd : o.own_stderr, text);
        lock.lock();
        o.kept.pop_front();
        o.kept_bytes -= text.size();
        o.writing = false;
        if (error != 0) {
            StreamState &s = o.streams[stream_index(fd)];
            s.failed = true;
            s.error = error;
            // What waits for that stream is lost with it.
            for (auto it = o.kept.begin(); it != o.kept.end();)
                if (it->fd == fd) {
                    o.kept_bytes -= it->text.size();
                    it = o.kept.erase(it);
                } else {
                    ++it;
                }
        }
        o.written.notify_all();
    }
}

} // namespace

void start_output()
{
    if (g_output != nullptr)
        return;
    (void)std::fflush(stdout);
    (void)std::fflush(stderr);
    g_output = new Output; // NOLINT(cppcoreguidelines-owning-memory): lives until the process ends
    const int copy = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    if (copy >= 0)
        g_output->own_stderr = copy;
    // Never destroyed either: the standard streams are flushed at exit,
    // after every static of the tool's own is gone.
    std::cout.flush();
    std::cerr.flush();
    std::cout.rdbuf(new KeptBuffer(STDOUT_FILENO)); // NOLINT(cppcoreguidelines-owning-memory)
    std::cerr.rdbuf(new KeptBuffer(STDERR_FILENO)); // NOLINT(cppcoreguidelines-owning-memory)
    // The writer takes no signal: they are the thread that calls the module's.
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &before);
    std::thread(write_kept).detach();
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

bool output_lost()
{
    if (g_output == nullptr)
        return !std::cout;
    const std::lock_guard<std::mutex> lock(g_output->mutex);
    return g_output->streams[0].failed;
}

OutputEnd drain_output()
{
    OutputEnd end;
    std::cout.flush();
    std::cerr.flush();
    if (g_output == nullptr) {
        const bool out_failed = std::fflush(stdout) != 0 || std::ferror(stdout) != 0 || !std::cout;
        end.out_error = out_failed ? errno : 0;
        end.out_taken = !out_failed;
        end.err_taken = std::fflush(stderr) == 0 && std::ferror(stderr) == 0;
        return end;
    }
    Output &o = *g_output;
    const unsigned signals_before = stop_signals_received();
    std::unique_lock<std::mutex> lock(o.mutex);
    while (!o.kept.empty() || o.writing) {
        o.written.wait_for(lock, std::chrono::milliseconds(50));
        if (stop_signals_received() != signals_before) {
            end.abandoned = true;
            break;
        }
    }
    const bool out_left = std::any_of(o.kept.begin(), o.kept.end(), [](const Kept &k) { return k.fd == STDOUT_FILENO; });
    const bool err_left = std::any_of(o.kept.begin(), o.kept.end(), [](const Kept &k) { return k.fd != STDOUT_FILENO; });
    end.out_taken = !o.streams[0].failed && !out_left;
    end.err_taken = !o.streams[1].failed && !err_left;
    end.out_error = o.streams[0].error;
    return end;
}

} // namespace tavo
