#include "process.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <stdexcept>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace testproc {
namespace {

std::vector<char *> c_argv(const std::vector<std::string> &argv)
{
    std::vector<char *> v;
    for (const std::string &a : argv)
        v.push_back(const_cast<char *>(a.c_str()));
    v.push_back(nullptr);
    return v;
}

int spawn(const std::vector<std::string> &argv, int in, int out, int err)
{
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (in >= 0)
        posix_spawn_file_actions_adddup2(&fa, in, 0);
    posix_spawn_file_actions_adddup2(&fa, out, 1);
    posix_spawn_file_actions_adddup2(&fa, err, 2);
    pid_t pid = -1;
    auto args = c_argv(argv);
    if (posix_spawn(&pid, args[0], &fa, nullptr, args.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    return pid;
}

// A death by signal reads as in a shell: SIGTERM, 15, gives 143.
int decode_status(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

void drain(int fd, std::string &into)
{
    char buf[4096];
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;)
        into.append(buf, static_cast<size_t>(n));
}

} // namespace

Result run(const std::vector<std::string> &argv, const std::string &input, int timeout_ms)
{
    int in[2], out[2], err[2];
    if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC))
        return {};
    const int pid = spawn(argv, in[0], out[1], err[1]);
    close(in[0]);
    close(out[1]);
    close(err[1]);
    if (write(in[1], input.data(), input.size()) < 0) {
        // The child may not read its input; that is its business.
    }
    close(in[1]);
    Result r;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    int open_fds = 2;
    while (open_fds > 0 && std::chrono::steady_clock::now() < deadline) {
        if (poll(fds, 2, 100) <= 0)
            continue;
        for (pollfd &p : fds) {
            if (p.fd < 0 || !(p.revents & (POLLIN | POLLHUP)))
                continue;
            char buf[4096];
            const ssize_t n = read(p.fd, buf, sizeof buf);
            if (n > 0) {
                (p.fd == out[0] ? r.out : r.err).append(buf, static_cast<size_t>(n));
            } else {
                close(p.fd);
                p.fd = -1;
                --open_fds;
            }
        }
    }
    if (open_fds > 0 && pid > 0)
        kill(pid, SIGKILL);
    for (pollfd &p : fds)
        if (p.fd >= 0)
            close(p.fd);
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, 0) == pid)
        r.status = decode_status(status);
    return r;
}

Background::Background(const std::vector<std::string> &argv)
{
    int out[2];
    if (pipe2(out, O_CLOEXEC))
        return;
    const int devnull = open("/dev/null", O_RDONLY | O_CLOEXEC);
    pid_ = spawn(argv, devnull, out[1], out[1]);
    close(devnull);
    close(out[1]);
    out_ = out[0];
}

Background::~Background()
{
    if (pid_ > 0)
        stop(SIGKILL);
}

std::string Background::read_line(int timeout_ms)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (buffered_.find('\n') == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return "";
        pollfd p{out_, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0)
            continue;
        char buf[512];
        const ssize_t n = read(out_, buf, sizeof buf);
        if (n <= 0)
            return "";
        buffered_.append(buf, static_cast<size_t>(n));
    }
    const size_t nl = buffered_.find('\n');
    std::string line = buffered_.substr(0, nl);
    buffered_.erase(0, nl + 1);
    return line;
}

Result Background::stop(int sig)
{
    Result r;
    if (pid_ <= 0)
        return r;
    kill(pid_, sig);
    int status = 0;
    waitpid(pid_, &status, 0);
    r.status = decode_status(status);
    r.out = buffered_;
    drain(out_, r.out);
    close(out_);
    pid_ = -1;
    return r;
}

ScratchDir::ScratchDir()
{
    char dir[] = "/tmp/tavo-test-XXXXXX";
    if (mkdtemp(dir) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    path_ = dir;
}

ScratchDir::~ScratchDir()
{
    // With an error code remove_all() reports failure without throwing, which a destructor must
    // not do.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

} // namespace testproc
