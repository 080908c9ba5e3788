// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
#include "tool_test_support.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <pty.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace tooltest {

// Shared support for tests that run the tool: it builds command lines, starts the camera and the
// joystick on terminals, and turns frames and logs into hex strings or JSON that can be compared.
// A camera is started with a link and a log, driven through its port, and stopped by camera_log
// before that log is read. The pipe, terminal and tmux types own what they open and release it in
// their destructors. Their constructors record a failure and go on, while checks that return an
// AssertionResult leave it to the caller to assert.
std::vector<std::string> tool(const std::vector<std::string> &args)
{
    std::vector<std::string> argv = {kTool, "--module", kModule};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

void pause_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

::testing::AssertionResult not_exclusive(int fd)
{
#ifdef TAVO_TESTS_EMULATED
    (void)fd;
#else
    // The query only reads the flag. It is nonzero while a TIOCEXCL is in force, which makes
    // further opens by ordinary users fail with EBUSY.
    int exclusive = -1;
    if (ioctl(fd, TIOCGEXCL, &exclusive) != 0)
        return ::testing::AssertionFailure() << "TIOCGEXCL: " << strerror(errno);
    if (exclusive != 0)
        return ::testing::AssertionFailure() << "the port is exclusive";
#endif
    return ::testing::AssertionSuccess();
}

// Changing user needs root and setpriv, so those are checked first. The trial run happens once, on
// the first call that gets that far, and its answer is kept for the life of the process.
bool as_other_user_possible()
{
    if (geteuid() != 0 || access("/usr/bin/setpriv", X_OK) != 0)
        return false;
    // The emulated tool's armhf root may lie where another user cannot reach
    // (root's own cache).
    static const bool tool_runs = run(as_other_user(tool({"--version"}))).status == 0;
    return tool_runs;
}

// Process 4321 gets user 1004321: the same on each call, and different for test processes that run
// side by side.
uid_t other_user() { return static_cast<uid_t>(1000000 + getpid()); }

std::vector<std::string> as_other_user(const std::vector<std::string> &argv, const std::string &limit)
{
    const std::string id = std::to_string(other_user());
    // The user is changed first and the limit set after, so it falls on the tool and not on
    // setpriv. limit is one whole prlimit option, such as "--nofile=16", and "--" keeps the tool's
    // own options from being read as prlimit's.
    std::vector<std::string> all = {"/usr/bin/setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups"};
    if (!limit.empty())
        all.insert(all.end(), {"/usr/bin/prlimit", limit, "--"});
    all.insert(all.end(), argv.begin(), argv.end());
    return all;
}

// Overlapping matches count, since the search resumes one character on: "aa" is found twice in
// "aaa".
size_t count(const std::string &text, const std::string &what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

int count_lines(const std::string &text) { return static_cast<int>(count(text, "\n")); }

std::vector<std::string> hex(const std::vector<tavo::FrameBytes> &frames)
{
    std::vector<std::string> out;
    for (const auto &f : frames)
        out.push_back(tavo::hex_bytes(f.data(), f.size()));
    return out;
}

std::vector<std::string> stop_frames(int address)
{
    using tavo::make_frame;
    return hex({make_frame(address, 0x13, 0, 0), make_frame(address, 0x14, 0, 0), make_frame(address, 0x24, 4, 0),
                make_frame(address, 0x25, 4, 0), make_frame(address, 0x23, 5, 0)});
}

std::vector<std::string> preset_go_frames(int address, int preset)
{
    using tavo::make_frame;
    return hex({make_frame(address, 0x13, 0, 0), make_frame(address, 0x14, 0, 0), make_frame(address, 0x0B, 10, 0),
                make_frame(address, 0x0C, 10, 0), make_frame(address, 0x11, 0, preset)});
}

std::vector<uint8_t> line_bytes(const std::vector<tavo::FrameBytes> &frames)
{
    std::vector<uint8_t> out;
    for (const auto &f : frames)
        out.insert(out.end(), f.begin(), f.end());
    return out;
}

// The bytes must go out in one write. A failed ASSERT returns from this function only, so the
// calling test carries on unless it checks for fatal failures.
void put_on_line(const std::string &port, const std::vector<uint8_t> &bytes)
{
    const int fd = open(port.c_str(), O_WRONLY | O_NOCTTY);
    ASSERT_GE(fd, 0) << port;
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(fd);
}

std::vector<nlohmann::json> read_camera_log(const std::string &path)
{
    std::ostringstream text;
    text << std::ifstream(path).rdbuf();
    // A camera still running may be halfway through its last record.
    std::string whole = text.str();
    // Cuts after the last newline: of one full record and half of another only the first stays,
    // and text without a newline becomes empty.
    whole.resize(whole.rfind('\n') == std::string::npos ? 0 : whole.rfind('\n') + 1);
    return json_lines<nlohmann::json>(whole);
}

// ordered_json keeps the order of the text it was parsed from, so the order of the keys can be
// checked too.
std::vector<std::string> keys_of(const nlohmann::ordered_json &object)
{
    std::vector<std::string> keys;
    for (auto it = object.begin(); it != object.end(); ++it)
        keys.push_back(it.key());
    return keys;
}

std::vector<std::string> logged_bytes(const std::vector<nlohmann::json> &log)
{
    std::vector<std::string> out;
    for (const auto &l : log)
        out.push_back(l.at("bytes").get<std::string>());
    return out;
}

std::vector<std::string> valid_frames(const std::vector<nlohmann::json> &log)
{
    std::vector<std::string> out;
    for (const auto &l : log)
        if (l.at("valid").get<bool>())
            out.push_back(l.at("bytes").get<std::string>());
    return out;
}

// lstat does not follow links, so a link whose target is gone still exists here.
bool exists(const std::string &path)
{
    struct stat st{};
    return lstat(path.c_str(), &st) == 0;
}

char process_state(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const size_t name_end = line.rfind(')'); // the name may hold spaces
    // In "123 (a b) S 1" the state stands two places after the last ')'. When the process is gone
    // the file cannot be read, the line is empty and the answer is '?'.
    return name_end == std::string::npos || name_end + 2 >= line.size() ? '?' : line[name_end + 2];
}

bool reaches_state(pid_t pid, char state, int timeout_ms)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    // The state is looked at before the clock, so even a timeout of 0 gets one look.
    while (process_state(pid) != state) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        pause_ms(10);
    }
    return true;
}

std::string link_target(const std::string &path)
{
    char target[256] = {};
    const ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
    return n > 0 ? std::string(target, static_cast<size_t>(n)) : "";
}

std::unique_ptr<Child> LinkedCamera::start_camera(const std::vector<std::string> &extra)
{
    std::vector<std::string> args = {"camera", "--link", port(), "--log", log()};
    args.insert(args.end(), extra.begin(), extra.end());
    unlink(log().c_str()); // a fresh log each start: the camera refuses to overwrite one
    auto camera = std::make_unique<Child>(tool(args));
    // The camera's first three lines are the terminal, a banner and the column header. Taking them
    // here also waits until the link is up, and leaves them out of what stop returns later.
    pty_ = camera->read_line();
    EXPECT_EQ(pty_.rfind("/dev/pts/", 0), 0u) << "first line is the terminal: " << pty_;
    EXPECT_EQ(link_target(port()), pty_);
    banner_ = camera->read_line();
    EXPECT_FALSE(camera->read_line().empty()) << "column header";
    return camera;
}

void CameraAtOne::TearDown()
{
    if (camera_)
        camera_->stop(SIGKILL);
}

std::vector<nlohmann::json> CameraAtOne::camera_log()
{
    // Gives the camera time to read and log what was just sent. SIGINT then lets it end by itself,
    // with status 0 and its final state printed. camera_ is empty afterwards, so this works once
    // for each camera started, and TearDown has nothing left to kill.
    pause_ms(150);
    const Result r = camera_->stop(SIGINT);
    camera_.reset();
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("final state"), std::string::npos) << r.out;
    camera_out_ = r.out;
    return read_camera_log(log());
}

std::vector<std::string> CameraAtOne::frames()
{
    const auto log = camera_log();
    for (const auto &l : log)
        EXPECT_TRUE(l.at("valid").get<bool>()) << l.dump();
    return logged_bytes(log);
}

Pipe::Pipe(int flags)
{
    // Close-on-exec keeps the write end out of programs started later; a copy held there would
    // keep the reader from seeing the end after close_write_end.
    if (pipe2(ends_, O_CLOEXEC | flags) != 0)
        ADD_FAILURE() << "pipe2: " << strerror(errno);
}

TerminalPair::TerminalPair()
{
    if (openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0)
        ADD_FAILURE() << "openpty: " << strerror(errno);
}

TerminalPair::~TerminalPair()
{
    for (const int fd : {master_, slave_})
        if (fd >= 0)
            close(fd);
}

Pipe::~Pipe()
{
    close_write_end();
    if (ends_[0] >= 0)
        close(ends_[0]);
}

void Pipe::close_write_end()
{
    if (ends_[1] >= 0)
        close(ends_[1]);
    ends_[1] = -1;
}

PortFarFromModule::PortFarFromModule()
{
    char name[128] = {};
    if (openpty(&wire, &line, name, nullptr, nullptr) != 0) {
        ADD_FAILURE() << "openpty: " << strerror(errno);
        return;
    }
    // openpty has no flag for this. A child that inherited wire would keep the terminal alive
    // after close_wire, and the line would not hang up.
    fcntl(wire, F_SETFD, FD_CLOEXEC);
    fcntl(line, F_SETFD, FD_CLOEXEC);
    path = name;
    // A terminal just made is no one's: a lock file of its name was left by
    // a tool killed outright, which only root (who made it) may clear.
    (void)unlink(lock_file().c_str());
    termios t{};
    if (tcgetattr(line, &t) != 0) {
        ADD_FAILURE() << "tcgetattr: " << strerror(errno);
        return;
    }
    // CSIZE is a mask of several bits, so the old size is cleared before CS7 is put in.
    t.c_cflag = (t.c_cflag & ~static_cast<tcflag_t>(CSIZE)) | CS7 | PARENB | CREAD;
    t.c_lflag |= ICANON | ECHO | ISIG;
    t.c_iflag |= ICRNL | IXON;
    t.c_cc[VMIN] = 5;
    t.c_cc[VTIME] = 3;
    cfsetspeed(&t, B19200);
    // tcsetattr reports success when any one of the changes took, so the settings are read back:
    // found is what the terminal really holds, and as_found compares with that.
    ready_ = tcsetattr(line, TCSANOW, &t) == 0 && tcgetattr(line, &found) == 0;
    if (!ready_)
        ADD_FAILURE() << "the terminal refuses the settings: " << strerror(errno);
}

PortFarFromModule::~PortFarFromModule()
{
    close_wire();
    if (line >= 0)
        close(line);
}

void PortFarFromModule::close_wire()
{
    if (wire >= 0)
        close(wire);
    wire = -1;
}

::testing::AssertionResult PortFarFromModule::as_found() const
{
    termios now{};
    if (tcgetattr(line, &now) != 0)
        return ::testing::AssertionFailure() << "tcgetattr: " << strerror(errno);
    // Compared field by field, as a memcmp of the whole struct would also take in members not
    // meant here and any padding.
    if (now.c_iflag != found.c_iflag || now.c_oflag != found.c_oflag || now.c_cflag != found.c_cflag ||
        now.c_lflag != found.c_lflag || std::memcmp(now.c_cc, found.c_cc, sizeof now.c_cc) != 0 ||
        cfgetispeed(&now) != cfgetispeed(&found) || cfgetospeed(&now) != cfgetospeed(&found))
        return ::testing::AssertionFailure() << "settings differ: cflag " << std::hex << now.c_cflag << " was "
                                             << found.c_cflag << ", lflag " << now.c_lflag << " was "
                                             << found.c_lflag << ", iflag " << now.c_iflag << " was "
                                             << found.c_iflag;
    int exclusive = 0;
#ifndef TAVO_TESTS_EMULATED
    // qemu-arm in user mode does not pass this query on to the kernel; the
    // native suite asks it, and the lock below is checked on both.
    exclusive = -1;
    ioctl(line, TIOCGEXCL, &exclusive);
#endif
    // A flock belongs to the open file description, so this fresh open collides with a lock held
    // through any other one, even in this process. LOCK_NB makes it fail at once instead of
    // waiting, and close gives the lock back.
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY);
    const bool lockable = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0;
    if (fd >= 0)
        close(fd);
    if (exclusive != 0 || !lockable)
        return ::testing::AssertionFailure() << "the hold was not lifted";
    if (exists(lock_file()))
        return ::testing::AssertionFailure() << "the lock file " << lock_file() << " was left";
    return ::testing::AssertionSuccess();
}

// "/dev/pts/5" becomes "/var/lock/LCK..pts_5". path must be set already, as substr throws on one
// shorter than "/dev/".
std::string PortFarFromModule::lock_file() const
{
    std::string name = path.substr(std::string("/dev/").size());
    for (char &c : name)
        c = c == '/' ? '_' : c;
    return "/var/lock/LCK.." + name;
}

// A server that was just killed may still hold its socket while it shuts
// down, and a new session there fails: each Tmux has a socket of its own.
Tmux::Tmux(const std::string &name)
{
    // The process id keeps test processes apart, the counter the objects within one.
    static int made = 0;
    socket_ = "tavo-" + name + "-" + std::to_string(getpid()) + "-" + std::to_string(++made);
}

Tmux::~Tmux() { run({"kill-server"}); }

Result Tmux::run(std::vector<std::string> args) const
{
    args.insert(args.begin(), {"/usr/bin/tmux", "-L", socket_});
    return tooltest::run(args);
}

::testing::AssertionResult Tmux::start(const std::string &window, int cols, int rows, const std::string &command)
{
    if (access("/usr/bin/tmux", X_OK) != 0)
        return ::testing::AssertionFailure() << "no /usr/bin/tmux: scripts/setup.sh installs tmux";
    setenv("TERM", "xterm", 1);
    const Result r =
        run({"new-session", "-d", "-s", window, "-x", std::to_string(cols), "-y", std::to_string(rows), command});
    if (r.status != 0)
        return ::testing::AssertionFailure() << "tmux new-session: " << r.err;
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult Tmux::keys(const std::string &window, const std::vector<std::string> &keys) const
{
    std::vector<std::string> args = {"send-keys", "-t", window};
    args.insert(args.end(), keys.begin(), keys.end());
    const Result r = run(args);
    if (r.status != 0)
        return ::testing::AssertionFailure() << "tmux send-keys: " << r.err;
    return ::testing::AssertionSuccess();
}

std::string Tmux::screen(const std::string &window) const { return run({"capture-pane", "-p", "-t", window}).out; }

// Looks up to 50 times, 100 ms apart, so about 5 seconds plus the time tmux takes. The last screen
// is returned whether or not what appeared, so the caller has to search it again.
std::string Tmux::wait_for(const std::string &window, const std::string &what) const
{
    std::string shown;
    for (int i = 0; i < 50; ++i) {
        shown = screen(window);
        if (shown.find(what) != std::string::npos)
            break;
        pause_ms(100);
    }
    return shown;
}

int Tmux::program_pid(const std::string &window) const
{
    const std::string shell = run({"display", "-p", "-t", window, "#{pane_pid}"}).out;
    if (shell.empty() || shell[0] < '0' || shell[0] > '9')
        return -1;
    const std::string id = std::to_string(std::stol(shell));
    std::ifstream children("/proc/" + id + "/task/" + id + "/children");
    int child = -1;
    // Takes the first child of the pane's shell. An empty list fails the read and gives -1, as
    // when the program has ended or has not started yet.
    children >> child;
    return children ? child : -1;
}

::testing::AssertionResult start_joystick(Tmux &tmux, const std::string &port)
{
    // The sleep keeps the window open after the joystick ends, so its last screen can still be
    // read. As a second command it also keeps the shell in place as the joystick's parent, which
    // program_pid relies on.
    const auto started = tmux.start("joystick", 110, 40,
                                    kTool + " --module " + kModule + " joystick --port " + port + " --address 1; sleep 30");
    if (!started)
        return started;
    const std::string shown = tmux.wait_for("joystick", "speed 50");
    if (shown.find("speed 50") == std::string::npos)
        return ::testing::AssertionFailure() << "the joystick's screen did not come up:\n" << shown;
    return ::testing::AssertionSuccess();
}

} // namespace tooltest
