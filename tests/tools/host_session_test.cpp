// The host side of tavo-ptz end to end: a session on a port, however it ends,
// leaves the cameras still and the port as it was found; scripts stream;
// numbers and durations read one way; failures reach stderr.
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <optional>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "camera_log.h"
#include "line_as_found.h"
#include "process.h"
#include "ptz/host/requests.h"
#include "support/frame_decoder.h"

extern char **environ;

namespace {

using tavo::make_frame;
using Clock = std::chrono::steady_clock;

const std::string kTool = TAVO_PTZ_PATH;
const std::string kModule = TAVO_MODULE_PATH;

void pause_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

std::vector<std::string> tool(std::vector<std::string> args)
{
    std::vector<std::string> argv = {kTool, "--module", kModule};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

using tavo::hex_bytes;

std::vector<std::string> stop_frames(int address)
{
    return {hex_bytes(make_frame(address, 0x13, 0, 0)), hex_bytes(make_frame(address, 0x14, 0, 0)),
            hex_bytes(make_frame(address, 0x24, 4, 0)), hex_bytes(make_frame(address, 0x25, 4, 0)),
            hex_bytes(make_frame(address, 0x23, 5, 0))};
}

int count_lines(const std::string &s) { return static_cast<int>(std::count(s.begin(), s.end(), '\n')); }

// The tool as a child with its own stdin, stdout and stderr, fed and read
// while it runs, the way a shell pipeline or a Python program drives it.
class Child {
public:
    explicit Child(const std::vector<std::string> &argv)
    {
        int in[2], to[2], er[2];
        if (pipe2(in, O_CLOEXEC) || pipe2(to, O_CLOEXEC) || pipe2(er, O_CLOEXEC))
            return;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, in[0], 0);
        posix_spawn_file_actions_adddup2(&fa, to[1], 1);
        posix_spawn_file_actions_adddup2(&fa, er[1], 2);
        std::vector<char *> args;
        for (const std::string &a : argv)
            args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);
        if (posix_spawn(&pid_, args[0], &fa, nullptr, args.data(), environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&fa);
        close(in[0]);
        close(to[1]);
        close(er[1]);
        in_ = in[1];
        out_ = to[0];
        err_ = er[0];
        fcntl(out_, F_SETFL, O_NONBLOCK);
        fcntl(err_, F_SETFL, O_NONBLOCK);
    }
    ~Child()
    {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        for (int fd : {in_, out_, err_})
            if (fd >= 0)
                close(fd);
    }
    Child(const Child &) = delete;
    Child &operator=(const Child &) = delete;

    void feed(const std::string &text)
    {
        if (in_ >= 0 && write(in_, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
            ADD_FAILURE() << "could not feed the tool";
    }
    void close_input()
    {
        close(in_);
        in_ = -1;
    }
    // Reads stdout until it holds needle; false after timeout_ms.
    bool wait_for(const std::string &needle, int timeout_ms = 5000)
    {
        const auto until = Clock::now() + std::chrono::milliseconds(timeout_ms);
        while (out.find(needle) == std::string::npos) {
            if (Clock::now() > until || !pump(50))
                return out.find(needle) != std::string::npos;
        }
        return true;
    }
    void signal(int sig) { kill(pid_, sig); }
    // Waits for the exit; the status (128 + signal when killed), or -1 when it
    // had not ended after timeout_ms.
    int wait(int timeout_ms = 10000)
    {
        if (in_ >= 0)
            close_input();
        const auto until = Clock::now() + std::chrono::milliseconds(timeout_ms);
        while (Clock::now() < until) {
            pump(20);
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                while (pump(0)) {
                }
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
        }
        return -1;
    }
    std::string out, err;

private:
    // Reads what is there; false once both outputs are closed.
    bool pump(int timeout_ms)
    {
        pollfd p[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
        poll(p, 2, timeout_ms);
        bool open = false;
        for (int i = 0; i < 2; ++i) {
            char buf[4096];
            const ssize_t n = read(p[i].fd, buf, sizeof buf);
            if (n > 0)
                (i == 0 ? out : err).append(buf, static_cast<size_t>(n));
            open = open || n != 0;
        }
        return open;
    }
    pid_t pid_ = -1;
    int in_ = -1, out_ = -1, err_ = -1;
};

// A virtual camera at address 1 linked into a scratch directory, with its log.
class HostSession : public ::testing::Test {
protected:
    void SetUp() override { start_camera({}); }
    void start_camera(const std::vector<std::string> &extra)
    {
        std::vector<std::string> args = {"camera", "--link", port(), "--log", log()};
        args.insert(args.end(), extra.begin(), extra.end());
        camera_ = std::make_unique<testproc::Background>(tool(args));
        ASSERT_EQ(camera_->read_line().rfind("/dev/pts/", 0), 0u);
        ASSERT_FALSE(camera_->read_line().empty());
    }
    void TearDown() override
    {
        if (camera_)
            camera_->stop(SIGKILL);
    }
    // Ends the camera and returns its log: every frame it heard, any address.
    std::vector<nlohmann::json> camera_log()
    {
        pause_ms(150);
        const testproc::Result r = camera_->stop(SIGINT);
        camera_.reset();
        EXPECT_EQ(r.status, 0) << r.out;
        camera_out_ = r.out;
        return testproc::read_camera_log(log());
    }
    std::vector<std::string> frames()
    {
        std::vector<std::string> out;
        for (const auto &l : camera_log()) {
            EXPECT_TRUE(l.at("valid").get<bool>()) << l.dump();
            out.push_back(l.at("bytes").get<std::string>());
        }
        return out;
    }
    std::string port() const { return scratch_ / "camera"; }
    std::string log() const { return scratch_ / "camera.jsonl"; }

    testproc::ScratchDir scratch_;
    std::unique_ptr<testproc::Background> camera_;
    std::string camera_out_; // what the camera printed, its final states
};

// How one session is started and fed, for the cases below.
struct Feed {
    const char *name;
    std::vector<std::string> args; // after the tool and module; "PORT" and "FILE" are filled in
    std::string script;            // written to FILE, or fed on stdin
    const char *waiting;           // on stdout once the hold or wait has begun
    int sig;
    std::vector<std::string> frames_before_stop;
};

TEST_F(HostSession, ASignalDuringAHoldOrAWaitStillSendsTheStop)
{
    const std::string file = scratch_ / "script.txt";
    const Feed cases[] = {
        {"Ctrl-C in --for", {"send", "--port", "PORT", "--address", "1", "move", "left", "--for", "10s"}, "",
         "ptz_set_move(0x0001) = 1", SIGINT, {hex_bytes(make_frame(1, 0x18, 2, 3))}},
        {"SIGTERM in a streamed wait", {"run", "--port", "PORT", "--address", "1", "-"}, "move right\nwait 10000\n",
         "wait 10000 ms", SIGTERM, {hex_bytes(make_frame(1, 0x18, 3, 3))}},
        {"SIGHUP in a file's wait", {"run", "--port", "PORT", "--address", "1", "FILE"}, "move up\nwait 10s\nstop\n",
         "wait 10000 ms", SIGHUP, {hex_bytes(make_frame(1, 0x18, 1, 3))}},
        {"Ctrl-C after a lens drive", {"send", "--port", "PORT", "--address", "1", "zoom", "in", "wait", "10s"}, "",
         "wait 10000 ms", SIGINT, {hex_bytes(make_frame(1, 0x24, 1, 0))}},
        {"SIGTERM while a scan runs", {"send", "--port", "PORT", "--address", "1", "scan", "2", "wait", "10s"}, "",
         "wait 10000 ms", SIGTERM, {hex_bytes(make_frame(1, 0x11, 1, 2))}},
    };
    std::vector<std::string> want;
    for (const Feed &c : cases) {
        std::vector<std::string> args = c.args;
        for (std::string &a : args)
            a = a == "PORT" ? port() : a == "FILE" ? file : a;
        std::ofstream(file) << c.script;
        Child child(tool(args));
        if (args.back() == "-")
            child.feed(c.script);
        ASSERT_TRUE(child.wait_for(c.waiting)) << c.name << "\n" << child.out << child.err;
        pause_ms(200);
        const auto signalled = Clock::now();
        child.signal(c.sig);
        EXPECT_EQ(child.wait(3000), 128 + c.sig) << c.name << "\n" << child.out << child.err;
        EXPECT_LT(Clock::now() - signalled, std::chrono::milliseconds(1000)) << c.name;
        EXPECT_NE(child.out.find("ptz_set_move(0x0000) = 1"), std::string::npos) << c.name << "\n" << child.out;
        EXPECT_EQ(child.out.find("> stop\n"), std::string::npos) << c.name << ": the script's own stop was not reached";
        want.insert(want.end(), c.frames_before_stop.begin(), c.frames_before_stop.end());
        const auto stop = stop_frames(1);
        want.insert(want.end(), stop.begin(), stop.end());
    }
    EXPECT_EQ(frames(), want);
}

TEST_F(HostSession, TheEndStopsWhatIsLeftMovingAndNothingElse)
{
    struct End {
        std::vector<std::string> requests;
        std::vector<std::string> frames; // the camera hears
    };
    const auto drive_left = hex_bytes(make_frame(1, 0x18, 2, 3));
    const auto stop = stop_frames(1);
    const auto with_stop = [&](std::vector<std::string> v) {
        v.insert(v.end(), stop.begin(), stop.end());
        return v;
    };
    const End cases[] = {
        {{"move", "left"}, with_stop({drive_left})},                      // a drive has no end of its own
        {{"focus", "far"}, with_stop({hex_bytes(make_frame(1, 0x25, 1, 0))})}, // nor a lens drive
        {{"move", "left", "stop"}, with_stop({drive_left})},              // already still: one stop only
        {{"move", "left", "--for", "10ms"}, with_stop({drive_left})},     // a timed move stopped itself
        {{"scan", "3"}, {hex_bytes(make_frame(1, 0x11, 1, 3))}},                // a scan asked for is left running
        {{"move", "left", "preset", "go", "2"},                           // a recall ends by itself
         {drive_left, stop[0], stop[1], hex_bytes(make_frame(1, 0x0B, 10, 0)), hex_bytes(make_frame(1, 0x0C, 10, 0)),
          hex_bytes(make_frame(1, 0x11, 0, 2))}},
        {{"control-bits", "0x800"}, {}}, // a control value with no lens bit drives nothing
        {{"menu", "open", "move", "left", "menu", "close"}, // menu keys drive nothing
         {hex_bytes(make_frame(1, 0x28, 4, 0)), hex_bytes(make_frame(1, 0x28, 0, 0)), hex_bytes(make_frame(1, 0x28, 255, 0)),
          hex_bytes(make_frame(1, 0x28, 5, 17))}},
    };
    std::vector<std::string> want;
    for (const End &c : cases) {
        std::vector<std::string> args = {"send", "--port", port(), "--address", "1"};
        args.insert(args.end(), c.requests.begin(), c.requests.end());
        const testproc::Result r = testproc::run(tool(args));
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        want.insert(want.end(), c.frames.begin(), c.frames.end());
    }
    EXPECT_EQ(frames(), want);
}

TEST_F(HostSession, AnAddressRequestRebindsToAnotherCameraOnTheLine)
{
    const testproc::Result r = testproc::run(tool({"send", "--port", port(), "--address", "1", "move", "left",
                                                   "address", "2", "move", "right", "address", "03", "stop"}));
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find(", 2) = 0\n> move right"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("> stop at the end: camera 1 was left moving\nptz_set_address("), std::string::npos) << r.out;
    std::vector<std::string> want = {hex_bytes(make_frame(1, 0x18, 2, 3)), hex_bytes(make_frame(2, 0x18, 3, 3))};
    for (int address : {3, 1, 2}) // 3 asked to stop; at the end 1 and 2, left moving
        for (const std::string &f : stop_frames(address))
            want.push_back(f);
    const auto log = camera_log();
    std::vector<std::string> heard;
    for (const auto &l : log)
        heard.push_back(l.at("bytes").get<std::string>());
    EXPECT_EQ(heard, want);
    EXPECT_EQ(log.at(1).at("address").get<int>(), 2);

    // The tool reaches 1..128 only: 0 and a negative address are refused
    // before anything is sent (the module would keep a negative one and
    // send presets and scans to its low 8 bits).
    for (const char *address : {"0", "-1", "-255", "129"}) {
        const testproc::Result refused =
            testproc::run(tool({"send", "--port", port(), "--address", "1", "address", address, "scan", "3"}));
        EXPECT_EQ(refused.status, 2) << address;
        EXPECT_NE(refused.err.find("address " + std::string(address) + " is not in 1..128"), std::string::npos)
            << refused.err;
        EXPECT_EQ(refused.out, "") << address;
    }
}

// Three cameras on one line, as on a recorder's RS-485 bus.
class Bus : public HostSession {
protected:
    void SetUp() override { start_camera({"--address", "1-3"}); }
};

TEST_F(Bus, OneSessionDrivesEachCameraAndAnInterruptionStopsThemAll)
{
    Child child(tool({"run", "--port", port(), "--address", "1", "-"}));
    child.feed("move left\naddress 2\nscan 4\naddress 3\nzoom in\nwait 10s\n");
    ASSERT_TRUE(child.wait_for("wait 10000 ms")) << child.out << child.err;
    child.signal(SIGINT);
    EXPECT_EQ(child.wait(3000), 130) << child.out << child.err;
    for (const char *line : {"> stop on SIGINT: camera 1 was left moving", "> stop on SIGINT: camera 2 was left scanning",
                             "> stop on SIGINT: camera 3's lens was left driving"})
        EXPECT_NE(child.out.find(line), std::string::npos) << line << "\n" << child.out;

    std::vector<std::string> want = {hex_bytes(make_frame(1, 0x18, 2, 3)), hex_bytes(make_frame(2, 0x11, 1, 4)),
                                     hex_bytes(make_frame(3, 0x24, 1, 0))};
    for (int address : {1, 2, 3})
        for (const std::string &f : stop_frames(address))
            want.push_back(f);
    std::vector<std::string> heard;
    for (const auto &l : camera_log())
        heard.push_back(l.at("bytes").get<std::string>());
    EXPECT_EQ(heard, want);
    // Each camera took its own frames and was left still.
    for (int address : {1, 2, 3}) {
        const std::string head = "final state of camera " + std::to_string(address);
        const size_t at = camera_out_.find(head);
        ASSERT_NE(at, std::string::npos) << camera_out_;
        const std::string state = camera_out_.substr(at, camera_out_.find("menu:", at) - at);
        for (const char *still : {"pan:    stopped", "zoom:   stopped", "scan:   none"})
            EXPECT_NE(state.find(still), std::string::npos) << state;
        EXPECT_NE(state.find("(6 frames)"), std::string::npos) << state;
    }
}

TEST_F(HostSession, AStreamedScriptIsMadeLineByLineAsItArrives)
{
    const std::string fifo = scratch_ / "requests";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const bool from_stdin : {true, false}) {
        Child child(tool({"run", "--port", port(), "--address", "1", from_stdin ? "-" : fifo}));
        int writer = -1;
        if (!from_stdin) {
            // The tool opens its end without waiting for a writer.
            for (int i = 0; i < 250 && writer < 0; ++i, pause_ms(20))
                writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            ASSERT_GE(writer, 0) << strerror(errno);
        }
        const auto feed = [&](const std::string &line) {
            if (from_stdin)
                child.feed(line);
            else
                ASSERT_EQ(write(writer, line.data(), line.size()), static_cast<ssize_t>(line.size()));
        };
        // A slow start (a loaded machine, sanitizers) is no gap between lines:
        // the first goes once the port is bound. A tool that read its input
        // whole would bind only at the end; the gaps below then show it.
        child.wait_for("ptz_set_address(", 5000);
        // Lines 300 ms apart, whatever the tool does with them meanwhile.
        feed("move left\n");
        pause_ms(300);
        feed("move right # comments stream too\n");
        pause_ms(300);
        feed("fly\n"); // refused; the session goes on
        feed("stop");  // a last line without its newline
        if (!from_stdin)
            close(writer);
        EXPECT_EQ(child.wait(), 2) << child.out << child.err;
        EXPECT_EQ(count_lines(child.err), 1) << child.err;
        EXPECT_NE(child.err.find(std::string(from_stdin ? "" : fifo + ": ") + "line 3: bad request \"fly\""),
                  std::string::npos)
            << child.err;
        EXPECT_NE(child.out.find("> stop\nptz_set_move(0x0000) = 1"), std::string::npos) << child.out;
    }
    const auto log = camera_log();
    ASSERT_EQ(log.size(), 14u);
    for (size_t run = 0; run < 2; ++run) {
        const auto t = [&](size_t i) { return log[run * 7 + i].at("t_ms").get<double>(); };
        EXPECT_EQ(log[run * 7].at("bytes"), hex_bytes(make_frame(1, 0x18, 2, 3)));
        EXPECT_EQ(log[run * 7 + 1].at("bytes"), hex_bytes(make_frame(1, 0x18, 3, 3)));
        // Each line's frames arrive when the line does, not all at the end.
        EXPECT_GT(t(1) - t(0), 250) << "run " << run;
        EXPECT_GT(t(2) - t(1), 250) << "run " << run;
    }
}

TEST_F(HostSession, DurationsAndNumbersReadOneWay)
{
    struct Timed {
        std::vector<std::string> requests;
        double low_ms, high_ms; // from the drive to the first halt
    };
    const Timed timed[] = {
        {{"move", "left", "--for", "1"}, 0, 150}, // a bare number is milliseconds
        {{"move", "left", "--for", "300ms"}, 250, 600},
        {{"move", "left", "--for", "0.3s"}, 250, 600},
        {{"move", "left", "wait", "0.3s", "stop"}, 250, 600},
        {{"move", "left", "wait", "0300", "stop"}, 250, 600}, // decimal, not octal
    };
    for (const Timed &c : timed) {
        std::vector<std::string> args = {"send", "--port", port(), "--address", "1"};
        args.insert(args.end(), c.requests.begin(), c.requests.end());
        const testproc::Result r = testproc::run(tool(args));
        EXPECT_EQ(r.status, 0) << r.out << r.err;
    }
    // Zero-padded addresses are decimal: 010 is ten, 09 nine.
    for (const char *address : {"010", "09"})
        EXPECT_EQ(testproc::run(tool({"send", "--port", port(), "--address", address, "preset", "go", "010"})).status, 0);

    const auto log = camera_log();
    ASSERT_EQ(log.size(), std::size(timed) * 6 + 2 * 5);
    for (size_t i = 0; i < std::size(timed); ++i) {
        const double gap = log[i * 6 + 1].at("t_ms").get<double>() - log[i * 6].at("t_ms").get<double>();
        EXPECT_GE(gap, timed[i].low_ms) << timed[i].requests.back();
        EXPECT_LE(gap, timed[i].high_ms) << timed[i].requests.back();
    }
    const size_t presets = std::size(timed) * 6;
    EXPECT_EQ(log[presets].at("address").get<int>(), 10);
    EXPECT_EQ(log[presets + 4].at("bytes"), hex_bytes(make_frame(10, 0x11, 0, 10)));
    EXPECT_EQ(log[presets + 5].at("address").get<int>(), 9);
}

TEST(HostSessionInput, BadNumbersAndDurationsAreRefusedWithTheReason)
{
    struct Bad {
        std::vector<std::string> args;
        const char *says;
    };
    const Bad cases[] = {
        {{"send", "--port", "/dev/null", "--address", "0", "stop"}, "address 0 is not in 1..128"},
        {{"send", "--port", "/dev/null", "--address", "0200", "stop"}, "address 0200 is not in 1..128"},
        {{"send", "--port", "/dev/null", "--address", "0x10", "stop"}, "address 0x10 is not a decimal number"},
        {{"send", "--port", "/dev/null", "--address", "one", "stop"}, "address one is not a number"},
        {{"send", "--port", "/dev/null", "--address", "1", "move", "left", "--for", "nan"}, "nan is not a number"},
        {{"send", "--port", "/dev/null", "--address", "1", "move", "left", "--for", "inf"}, "inf is not a number"},
        {{"send", "--port", "/dev/null", "--address", "1", "move", "left", "--for", "-1s"}, "-1s is negative"},
        {{"send", "--port", "/dev/null", "--address", "1", "wait", "nan"}, "nan is not a number"},
        {{"send", "--port", "/dev/null", "--address", "1", "wait", "-5"}, "-5 is negative"},
        {{"send", "--port", "/dev/null", "--address", "1", "wait", "2h"}, "2h is not a number"},
        {{"send", "--port", "/dev/null", "--address", "1", "speed", "0x10"}, "0x10 is not a decimal number"},
        {{"send", "--port", "/dev/null", "--address", "1", "scan", "08"}, "08 is not in 0..6"},
        {{"camera", "--noise", "nan"}, "nan is not a number"},
        {{"camera", "--noise", "1.5"}, "1.5 is not in 0..1"},
        {{"camera", "--seed", "-1"}, "-1 is not in 0..4294967295"},
        {{"joystick", "--port", "/dev/null", "--address", "1", "--release", "10"}, "10 is not in 50..5000"},
        {{"joystick", "--port", "/dev/null", "--address", "1", "--release", "0x200"}, "--release: 0x200 is not a number"},
        {{"send", "--port", "/dev/null", "--port", "/dev/null", "--address", "1", "stop"}, "--port is given 2 times"},
        {{"run", "--port", "/dev/null", "--address", "1", "--address", "2", "-"}, "--address is given 2 times"},
        {{"sned", "--port", "/dev/null"}, "unknown subcommand \"sned\""},
    };
    for (const Bad &c : cases) {
        const testproc::Result r = testproc::run(tool(c.args));
        EXPECT_EQ(r.status, 2) << c.says << "\n" << r.err;
        EXPECT_EQ(count_lines(r.err), 1) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
    // The same reader underneath: leading zeros are decimal, 0x only where allowed.
    struct Read {
        const char *text;
        tavo::Radix radix;
        int64_t value; // or -99: refused
    };
    const Read reads[] = {{"010", tavo::Radix::Decimal, 10},    {"09", tavo::Radix::Decimal, 9},
                          {"0200", tavo::Radix::Decimal, 200},  {"-7", tavo::Radix::Decimal, -7},
                          {"0x10", tavo::Radix::DecimalOrHex, 16}, {"010", tavo::Radix::DecimalOrHex, 10},
                          {"0x10", tavo::Radix::Decimal, -99},  {"-0x1", tavo::Radix::DecimalOrHex, -99},
                          {"", tavo::Radix::Decimal, -99},      {"1 ", tavo::Radix::Decimal, -99},
                          {"+1", tavo::Radix::Decimal, -99},    {"99999999999999999999", tavo::Radix::Decimal, -99}};
    for (const Read &r : reads) {
        const auto v = tavo::parse_integer(r.text, -1000, 1000, r.radix);
        EXPECT_EQ(v ? *v : -99, r.value) << '"' << r.text << "\" " << (v ? "" : v.refusal().text);
    }
}

// Every number reader at its edges: the value taken, or the kind of refusal.
TEST(HostSessionInput, NumberReadersHoldTheirEdgesExactly)
{
    using tavo::Refused;
    struct Edge {
        const char *reader, *text;
        int64_t value; // when taken
        std::optional<Refused> refused;
    };
    const auto taken = [](const char *reader, const char *text, int64_t v) { return Edge{reader, text, v, std::nullopt}; };
    const auto refused = [](const char *reader, const char *text, Refused why) { return Edge{reader, text, 0, why}; };
    const Edge edges[] = {
        taken("address", "1", 1),
        taken("address", "128", 128),
        refused("address", "129", Refused::OutOfRange),
        refused("address", "0", Refused::OutOfRange),
        refused("address", "-1", Refused::OutOfRange),
        refused("address", "-255", Refused::OutOfRange),
        taken("integer", "9223372036854775807", INT64_MAX),
        refused("integer", "9223372036854775808", Refused::OutOfRange),  // 2^63
        refused("integer", "18446744073709551615", Refused::OutOfRange), // 2^64 - 1
        refused("integer", "18446744073709551616", Refused::OutOfRange),
        refused("duration", ".", Refused::NotANumber),
        refused("duration", "-.", Refused::NotANumber),
        refused("duration", "s", Refused::NotANumber),
        refused("duration", "ms", Refused::NotANumber),
        taken("duration", ".5", 1),      // half a millisecond rounds up
        taken("duration", "0.4", 0),     // less than half rounds down
        taken("duration", "0.0015s", 2), // 1.5 ms rounds up
        taken("duration", "1.5s", 1500),
        taken("duration", "3600000", 3600000), // an hour exactly
        taken("duration", "3600s", 3600000),
        taken("duration", "3600000ms", 3600000),
        refused("duration", "3600001", Refused::OutOfRange),
        refused("duration", "3600.001s", Refused::OutOfRange),
        refused("duration", "-0.001s", Refused::OutOfRange),
    };
    for (const Edge &e : edges) {
        const std::string reader = e.reader;
        std::optional<int64_t> value;
        std::optional<Refused> why;
        const auto read = [&](const auto &v, auto get) {
            if (v)
                value = get(*v);
            else
                why = v.refusal().kind;
        };
        const auto same = [](auto v) { return static_cast<int64_t>(v); };
        if (reader == "address")
            read(tavo::parse_address(e.text), same);
        else if (reader == "integer")
            read(tavo::parse_integer(e.text, INT64_MIN, INT64_MAX), same);
        else
            read(tavo::parse_duration(e.text), [](std::chrono::milliseconds d) { return static_cast<int64_t>(d.count()); });
        EXPECT_EQ(why, e.refused) << reader << " \"" << e.text << "\"";
        if (!e.refused) {
            EXPECT_EQ(value, e.value) << reader << " \"" << e.text << "\"";
        }
    }
    // Words after a timed move are refused; the form is named.
    for (const char *line : {"move left --for 1s x", "move left --for", "move left x", "stop now", "lens stop x"}) {
        const auto r = tavo::parse_request(line);
        ASSERT_FALSE(r) << line;
        EXPECT_EQ(r.refusal().kind, Refused::Malformed) << line;
        EXPECT_NE(r.refusal().text.find("the form is"), std::string::npos) << r.refusal().text;
    }
}

TEST(HostSessionInput, EveryRequestInTheHelpWorksAsSeparateWords)
{
    // Every form of the request table is in send --help, and works typed as
    // a person would, a word an argument: a placeholder gets a value, and a
    // move that may be timed is tried with --for too.
    const testproc::Result help = testproc::run({kTool, "send", "--help"});
    ASSERT_EQ(help.status, 0);
    std::vector<std::string> requests;
    for (const tavo::RequestForm &f : tavo::request_forms()) {
        const std::string form = tavo::spelled(f);
        EXPECT_NE(help.out.find("  " + form + " "), std::string::npos) << form << "\n" << help.out;
        std::string typed = std::string(f.verb) + (f.word != nullptr ? std::string(" ") + f.word : "");
        switch (f.arg) {
        case tavo::Arg::Number: typed += " " + std::to_string(f.lo); break;
        case tavo::Arg::Address: typed += " 1"; break;
        case tavo::Arg::Bits: typed += " 0x0"; break;
        case tavo::Arg::Duration: typed += " 10ms"; break;
        case tavo::Arg::None: break;
        }
        requests.push_back(typed);
        if (f.may_hold)
            requests.push_back(typed + " --for 10ms");
    }
    ASSERT_GE(requests.size(), 30u);
    std::vector<std::string> words;
    for (const std::string &r : requests) {
        std::istringstream in(r);
        for (std::string w; in >> w;)
            words.push_back(w);
    }
    EXPECT_EQ(tavo::group_requests(words), requests);

    int wire = -1, line_fd = -1;
    char name[128] = {};
    ASSERT_EQ(openpty(&wire, &line_fd, name, nullptr, nullptr), 0);
    fcntl(wire, F_SETFD, FD_CLOEXEC);
    fcntl(line_fd, F_SETFD, FD_CLOEXEC);
    std::vector<std::string> args = {"send", "--port", name, "--address", "1"};
    args.insert(args.end(), words.begin(), words.end());
    const testproc::Result r = testproc::run(tool(args));
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    size_t at = 0;
    for (const std::string &req : requests) {
        at = r.out.find("> " + req + "\n", at);
        EXPECT_NE(at, std::string::npos) << req << "\n" << r.out;
    }
    close(wire);
    close(line_fd);
}

// A terminal set up nothing like the camera line, handed to the tool.
class PortAsFound : public ::testing::Test {
protected:
    void SetUp() override
    {
        char name[128] = {};
        ASSERT_EQ(openpty(&wire_, &line_, name, nullptr, nullptr), 0);
        // The tool must not inherit them: closing wire_ is the far end going away.
        fcntl(wire_, F_SETFD, FD_CLOEXEC);
        fcntl(line_, F_SETFD, FD_CLOEXEC);
        path_ = name;
        ASSERT_TRUE(testproc::set_far_from_module(line_, found_));
    }
    void TearDown() override
    {
        close(wire_);
        close(line_);
    }
    ::testing::AssertionResult as_found()
    {
        termios now{};
        if (tcgetattr(line_, &now) != 0)
            return ::testing::AssertionFailure() << "tcgetattr: " << strerror(errno);
        if (now.c_iflag != found_.c_iflag || now.c_oflag != found_.c_oflag || now.c_cflag != found_.c_cflag ||
            now.c_lflag != found_.c_lflag || std::memcmp(now.c_cc, found_.c_cc, sizeof now.c_cc) != 0 ||
            cfgetispeed(&now) != cfgetispeed(&found_) || cfgetospeed(&now) != cfgetospeed(&found_))
            return ::testing::AssertionFailure() << "settings differ: cflag " << std::hex << now.c_cflag << " was "
                                                 << found_.c_cflag << ", lflag " << now.c_lflag << " was "
                                                 << found_.c_lflag;
        int exclusive = 0;
#ifndef TAVO_TESTS_EMULATED
        // qemu-arm in user mode does not pass this query on to the kernel;
        // the native suite asks it, and the lock below is checked on both.
        exclusive = -1;
        ioctl(line_, TIOCGEXCL, &exclusive);
#endif
        const int fd = open(path_.c_str(), O_RDWR | O_NOCTTY);
        const bool lockable = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0;
        if (fd >= 0)
            close(fd);
        if (exclusive != 0 || !lockable)
            return ::testing::AssertionFailure() << "the hold was not lifted";
        return ::testing::AssertionSuccess();
    }
    int wire_ = -1, line_ = -1;
    std::string path_;
    termios found_{};
};

TEST_F(PortAsFound, SettingsAndHoldAreGivenBackHoweverTheToolEnds)
{
    // A whole send.
    testproc::Result r = testproc::run(tool({"send", "--port", path_, "--address", "1", "stop"}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(as_found());

    // A signal in the middle of a stream, the port set up as the line meanwhile.
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
        Child child(tool({"run", "--port", path_, "--address", "1", "-"}));
        child.feed("move left\nwait 10s\n");
        ASSERT_TRUE(child.wait_for("wait 10000 ms")) << child.out << child.err;
        termios during{};
        ASSERT_EQ(tcgetattr(line_, &during), 0);
        EXPECT_EQ(cfgetospeed(&during), static_cast<speed_t>(B9600));
        EXPECT_EQ(during.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
        EXPECT_EQ(during.c_lflag & ICANON, 0u);
        child.signal(sig);
        EXPECT_EQ(child.wait(3000), 128 + sig);
        EXPECT_TRUE(as_found()) << "after signal " << sig;
    }

    // A line that takes nothing more: the write of the drive blocks. The
    // signal still ends the tool within a second, the port given back.
    // (Filled in raw mode, so that not one more raw byte fits.)
    termios raw = found_;
    cfmakeraw(&raw);
    ASSERT_EQ(tcsetattr(line_, TCSANOW, &raw), 0);
    const int fill = open(path_.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fill, 0);
    // The terminal moves bytes on to the far end's buffer in the background,
    // making room again: fill until a single byte finds none for a while.
    const std::string block(1024, 'x');
    for (int quiet = 0; quiet < 5;) {
        bool took = false;
        for (size_t size : {block.size(), size_t{1}})
            while (write(fill, block.data(), size) > 0)
                took = true;
        ASSERT_EQ(errno, EAGAIN) << strerror(errno);
        quiet = took ? 0 : quiet + 1;
        pause_ms(20);
    }
    close(fill);
    ASSERT_EQ(tcsetattr(line_, TCSANOW, &found_), 0);
    Child stuck(tool({"send", "--port", path_, "--address", "1", "move", "left"}));
    ASSERT_TRUE(stuck.wait_for("> move left")) << stuck.out << stuck.err;
    pause_ms(200);
    const auto signalled = Clock::now();
    stuck.signal(SIGTERM);
    EXPECT_EQ(stuck.wait(3000), 128 + SIGTERM) << stuck.out << stuck.err;
    EXPECT_LT(Clock::now() - signalled, std::chrono::milliseconds(1500));
    EXPECT_TRUE(as_found()) << "after a stuck write";
}

TEST_F(PortAsFound, WhatTheModuleReportsGoesToStderrAndTheStatusIsOne)
{
    Child child(tool({"run", "--port", path_, "--address", "1", "-"}));
    child.feed("stop\n");
    ASSERT_TRUE(child.wait_for("ptz_set_move(0x0000) = 1")) << child.out << child.err;
    // The far end goes away: every write on the line now fails.
    close(wire_);
    wire_ = -1;
    child.feed("move left\n");
    EXPECT_EQ(child.wait(), 1) << child.out << child.err;
    EXPECT_NE(child.out.find("  module: write: Input/output error"), std::string::npos) << child.out;
    EXPECT_NE(child.err.find("tavo-ptz: move left: ptz_set_move(0x0001) = 1: write: Input/output error"),
              std::string::npos)
        << child.err;
    // It may have gone on moving: the end sends the stop, which fails as well.
    EXPECT_NE(child.out.find("> stop at the end: a call for camera 1 failed"), std::string::npos) << child.out;
}

TEST_F(PortAsFound, AFailedCallForcesAStopOfAScanLeftRunning)
{
    // A scan asked for is left running at a plain end; after a failure the
    // session counts as interrupted, and the scan on another camera is stopped too.
    Child child(tool({"run", "--port", path_, "--address", "2", "-"}));
    child.feed("scan 3\naddress 1\n");
    ASSERT_TRUE(child.wait_for("ptz_set_address(")) << child.out << child.err;
    ASSERT_TRUE(child.wait_for(", 1) = 0")) << child.out << child.err;
    close(wire_);
    wire_ = -1;
    child.feed("move left\n");
    EXPECT_EQ(child.wait(), 1) << child.out << child.err;
    EXPECT_NE(child.out.find("> stop at the end: a call for camera 1 failed"), std::string::npos) << child.out;
    EXPECT_NE(child.out.find("> stop at the end: camera 2 was left scanning"), std::string::npos) << child.out;
}

// What misleads is said: the port of one's own terminal, and a change of
// address with the menu open (the module's menu mode is for the whole line).
TEST_F(PortAsFound, WarningsForOwnTerminalAndAMenuLeftOpen)
{
    const testproc::Result own = testproc::run({"/bin/sh", "-c", kTool + " --module " + kModule + " send --port " +
                                                                      path_ + " --address 1 stop < " + path_});
    EXPECT_EQ(own.status, 0) << own.err;
    EXPECT_NE(own.err.find("--port " + path_ + " is this terminal"), std::string::npos) << own.err;

    const testproc::Result menu =
        testproc::run(tool({"send", "--port", path_, "--address", "1", "menu", "open", "address", "2", "move", "left"}));
    EXPECT_EQ(menu.status, 0) << menu.err;
    EXPECT_EQ(count_lines(menu.err), 1) << menu.err;
    EXPECT_NE(menu.err.find("address 2: the menu opened on camera 1 is still open"), std::string::npos) << menu.err;
    // The end closes it where it was opened.
    EXPECT_NE(menu.out.find("> menu close at the end: the menu was left open on camera 1\nptz_set_address("),
              std::string::npos)
        << menu.out;
    EXPECT_TRUE(as_found());
}

TEST(HostSessionInput, HelpAndOptionsSayWhatTheyTake)
{
    const testproc::Result send = testproc::run({kTool, "send", "--help"});
    EXPECT_NE(send.out.find("send [OPTIONS] REQUEST...\n"), std::string::npos) << send.out;
    // The joystick's release times take units like every other duration.
    for (const char *release : {"1s", "800ms", "0.5s", "300"}) {
        const testproc::Result r =
            testproc::run(tool({"joystick", "--port", "/dev/null", "--address", "1", "--release", release}));
        EXPECT_EQ(r.status, 2) << release;
        EXPECT_NE(r.err.find("/dev/null is not a terminal"), std::string::npos) << release << ": " << r.err;
    }
}

TEST_F(HostSession, JsonIsOneObjectPerCall)
{
    const testproc::Result r = testproc::run(
        tool({"send", "--json", "--port", port(), "--address", "1", "speed", "80", "move up --for 10ms", "zoom", "in"}));
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    std::vector<nlohmann::json> calls;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);)
        calls.push_back(nlohmann::json::parse(line));
    ASSERT_EQ(calls.size(), 6u) << r.out;
    struct Want {
        nlohmann::json request;
        const char *entry_point;
        int argument, result;
    };
    const Want want[] = {{nullptr, "ptz_set_address", 1, 0},        {"speed 80", "ptz_set_speed", 80, 0},
                         {"move up --for 10ms", "ptz_set_move", 4, 1}, {"move up --for 10ms", "ptz_set_move", 0, 1},
                         {"zoom in", "ptz_set_control", 0x10, 1},   {nullptr, "ptz_set_move", 0, 1}};
    for (size_t i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(calls[i].at("request"), want[i].request) << calls[i].dump();
        EXPECT_EQ(calls[i].at("entry_point"), want[i].entry_point) << calls[i].dump();
        EXPECT_EQ(calls[i].at("argument"), want[i].argument) << calls[i].dump();
        EXPECT_EQ(calls[i].at("result"), want[i].result) << calls[i].dump();
        EXPECT_EQ(calls[i].at("module_stderr"), "") << calls[i].dump();
    }
    EXPECT_EQ(calls[0].at("reason"), "bind");
    EXPECT_EQ(calls[5].at("reason"), "stop at the end: camera 1's lens was left driving");
}

// The joystick in tmux with a key held the way X repeats it: the first
// repeat after 660 ms, then 25 a second.
class HeldKey : public HostSession {
protected:
    void TearDown() override
    {
        testproc::run({"/usr/bin/tmux", "-L", socket_, "kill-server"});
        HostSession::TearDown();
    }
    void tmux(std::vector<std::string> args)
    {
        args.insert(args.begin(), {"/usr/bin/tmux", "-L", socket_});
        const testproc::Result r = testproc::run(args);
        ASSERT_EQ(r.status, 0) << r.err;
    }
    std::string screen() { return testproc::run({"/usr/bin/tmux", "-L", socket_, "capture-pane", "-p", "-t", "j"}).out; }
    std::string socket_ = "tavo-held-" + std::to_string(getpid());
};

TEST_F(HeldKey, AKeyHeldPastTheFirstRepeatDelayDrivesOnce)
{
    ASSERT_EQ(access("/usr/bin/tmux", X_OK), 0) << "scripts/setup.sh installs tmux";
    setenv("TERM", "xterm", 1);
    tmux({"new-session", "-d", "-s", "j", "-x", "110", "-y", "40",
          kTool + " --module " + kModule + " joystick --port " + port() + " --address 1; sleep 30"});
    for (int i = 0; i < 50 && screen().find("speed 50") == std::string::npos; ++i)
        pause_ms(100);
    EXPECT_NE(screen().find("release  800 ms after a press, 300 ms after a repeat"), std::string::npos) << screen();

    const auto pressed = Clock::now();
    tmux({"send-keys", "-t", "j", "Right"});
    std::this_thread::sleep_until(pressed + std::chrono::milliseconds(660));
    for (int i = 0; i < 25; ++i) {
        tmux({"send-keys", "-t", "j", "Right"});
        std::this_thread::sleep_until(pressed + std::chrono::milliseconds(660 + 40 * (i + 1)));
    }
    const double held_ms = std::chrono::duration<double, std::milli>(Clock::now() - pressed).count();
    pause_ms(1200); // released: the stop comes within about a second
    tmux({"send-keys", "-t", "j", "q"});
    pause_ms(500);

    const auto log = camera_log();
    std::vector<std::string> heard;
    for (const auto &l : log)
        heard.push_back(l.at("bytes").get<std::string>());
    std::vector<std::string> want = {hex_bytes(make_frame(1, 0x18, 3, 3))}; // one drive, no drive-stop-drive
    for (int twice = 0; twice < 2; ++twice)                          // released, then q
        for (const std::string &f : stop_frames(1))
            want.push_back(f);
    ASSERT_EQ(heard, want);
    const double stopped_after = log[1].at("t_ms").get<double>() - log[0].at("t_ms").get<double>();
    EXPECT_GT(stopped_after, held_ms - 100);
    EXPECT_LT(stopped_after, held_ms + 1000);
}

} // namespace

namespace {

// The settings of a terminal, compared whole.
bool same_settings(const termios &a, const termios &b)
{
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
           std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 && cfgetospeed(&a) == cfgetospeed(&b);
}

// The first child of a process (the joystick under tmux's shell), or -1.
pid_t first_child(pid_t parent)
{
    std::ifstream children("/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) + "/children");
    pid_t child = -1;
    children >> child;
    return children ? child : -1;
}

} // namespace

// send, run and the joystick are front ends of one session, with one end: a
// signal, an error and the end of the input each leave a stop on the line
// after a lens drive, the menu closed, and the port as it was found.
TEST_F(HeldKey, EveryFrontEndEndsTheSessionTheSameWay)
{
    ASSERT_EQ(access("/usr/bin/tmux", X_OK), 0) << "scripts/setup.sh installs tmux";
    setenv("TERM", "xterm", 1);
    enum How { EndOfInput, Signal, Error };
    struct Ending {
        const char *front;
        How how;
        int status;
    };
    const Ending endings[] = {
        {"send", EndOfInput, 0},     {"send", Signal, 128 + SIGHUP},     {"run", EndOfInput, 0},
        {"run", Signal, 128 + SIGTERM}, {"run", Error, 2},               {"joystick", EndOfInput, 0},
        {"joystick", Signal, 128 + SIGTERM},
    };
    termios found{};
    {
        const int fd = open(port().c_str(), O_RDWR | O_NOCTTY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(tcgetattr(fd, &found), 0);
        close(fd);
    }
    const std::string status_file = scratch_ / "status";
    std::vector<std::string> want;
    int session = 0;
    for (const Ending &e : endings) {
        const std::string front = e.front;
        const std::string what = front + (e.how == EndOfInput ? " at the end of its input" : e.how == Signal ? " on a signal" : " after an error");
        int status = -1;
        std::string out;
        if (front == "send") {
            std::vector<std::string> args = {"send", "--port", port(), "--address", "1", "menu", "open", "zoom", "in"};
            if (e.how == Signal) {
                args.insert(args.end(), {"wait", "10s"});
                Child child(tool(args));
                ASSERT_TRUE(child.wait_for("wait 10000 ms")) << child.out << child.err;
                child.signal(SIGHUP);
                status = child.wait(3000);
                out = child.out;
                EXPECT_NE(out.find("> stop on SIGHUP: camera 1's lens was left driving"), std::string::npos) << out;
            } else {
                const testproc::Result r = testproc::run(tool(args));
                status = r.status;
                out = r.out;
            }
        } else if (front == "run") {
            Child child(tool({"run", "--port", port(), "--address", "1", "-"}));
            child.feed(std::string("menu open\nzoom in\n") + (e.how == Error ? "fly\n" : "") +
                       (e.how == Signal ? "wait 10s\n" : ""));
            if (e.how == Signal) {
                ASSERT_TRUE(child.wait_for("wait 10000 ms")) << child.out << child.err;
                child.signal(SIGTERM);
            } else {
                child.close_input();
            }
            status = child.wait(3000);
            out = child.out;
        } else {
            const std::string name = "j" + std::to_string(++session);
            unlink(status_file.c_str());
            tmux({"new-session", "-d", "-s", name, "-x", "110", "-y", "40",
                  kTool + " --module " + kModule + " joystick --port " + port() +
                      " --address 1 --release 5000; echo $? > " + status_file + "; sleep 30"});
            const auto shown = [&](const char *text) {
                for (int i = 0; i < 50; ++i, pause_ms(100))
                    if (testproc::run({"/usr/bin/tmux", "-L", socket_, "capture-pane", "-p", "-t", name}).out.find(text) !=
                        std::string::npos)
                        return true;
                return false;
            };
            ASSERT_TRUE(shown("speed 50"));
            tmux({"send-keys", "-t", name, "m"});
            ASSERT_TRUE(shown("menu  open"));
            tmux({"send-keys", "-t", name, "z"});
            ASSERT_TRUE(shown("held  zoom in"));
            if (e.how == Signal) {
                const pid_t shell = static_cast<pid_t>(
                    std::stol(testproc::run({"/usr/bin/tmux", "-L", socket_, "display", "-p", "-t", name, "#{pane_pid}"}).out));
                const pid_t joystick = first_child(shell);
                ASSERT_GT(joystick, 0);
                kill(joystick, SIGTERM);
            } else {
                tmux({"send-keys", "-t", name, "q"});
            }
            for (int i = 0; i < 50 && access(status_file.c_str(), R_OK) != 0; ++i)
                pause_ms(100);
            pause_ms(100);
            std::ifstream(status_file) >> status;
        }
        EXPECT_EQ(status, e.status) << what << "\n" << out;
        if (!out.empty()) {
            EXPECT_NE(out.find("> menu close "), std::string::npos) << what << "\n" << out;
        }
        // The port as found: its settings, and no hold left on it.
        const int fd = open(port().c_str(), O_RDWR | O_NOCTTY);
        ASSERT_GE(fd, 0);
        termios now{};
        ASSERT_EQ(tcgetattr(fd, &now), 0);
        EXPECT_TRUE(same_settings(now, found)) << what;
        EXPECT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0) << what;
        close(fd);
        // The menu opened, the zoom, the stop, the menu closed.
        want.push_back(hex_bytes(make_frame(1, 0x28, 4, 0)));
        want.push_back(hex_bytes(make_frame(1, 0x24, 1, 0)));
        for (const std::string &f : stop_frames(1))
            want.push_back(f);
        want.push_back(hex_bytes(make_frame(1, 0x28, 5, 17)));
    }
    EXPECT_EQ(frames(), want);
}

// A line whose output is held (flow control, as tcflow(TCOOFF) does) takes
// no stop: the tool says which cameras may still be moving and exits 1, the
// port is given back as found, and the joystick gives the terminal back too.
TEST_F(PortAsFound, AStopThatCannotGoOutIsSaidAndTheTerminalComesBack)
{
    {
        Child child(tool({"run", "--port", path_, "--address", "1", "-"}));
        child.feed("move left\n");
        ASSERT_TRUE(child.wait_for("ptz_set_move(0x0001) = 1")) << child.out << child.err;
        ASSERT_EQ(tcflow(line_, TCOOFF), 0);
        child.signal(SIGINT);
        EXPECT_EQ(child.wait(3000), 1) << child.out << child.err;
        EXPECT_NE(child.err.find("camera 1 may still be moving"), std::string::npos) << child.err;
        ASSERT_EQ(tcflow(line_, TCOON), 0);
        EXPECT_TRUE(as_found());
    }
    ASSERT_EQ(access("/usr/bin/tmux", X_OK), 0) << "scripts/setup.sh installs tmux";
    setenv("TERM", "xterm", 1);
    testproc::ScratchDir scratch;
    const std::string socket = "tavo-held-line-" + std::to_string(getpid());
    const auto tmux = [&](std::vector<std::string> args) {
        args.insert(args.begin(), {"/usr/bin/tmux", "-L", socket});
        return testproc::run(args);
    };
    ASSERT_EQ(tmux({"new-session", "-d", "-s", "j", "-x", "110", "-y", "40",
                    kTool + " --module " + kModule + " joystick --port " + path_ + " --address 1 --release 5000 2> " +
                        (scratch / "err") + "; echo $? > " + (scratch / "status") + "; stty -a > " + (scratch / "stty") +
                        "; sleep 30"})
                  .status,
              0);
    const auto shown = [&](const char *text) {
        for (int i = 0; i < 50; ++i, pause_ms(100))
            if (tmux({"capture-pane", "-p", "-t", "j"}).out.find(text) != std::string::npos)
                return true;
        return false;
    };
    EXPECT_TRUE(shown("speed 50"));
    tmux({"send-keys", "-t", "j", "Right"});
    EXPECT_TRUE(shown("held  move right"));
    ASSERT_EQ(tcflow(line_, TCOOFF), 0);
    const std::string pane = tmux({"display", "-p", "-t", "j", "#{pane_pid}"}).out;
    std::ifstream children("/proc/" + std::to_string(std::stol(pane)) + "/task/" + std::to_string(std::stol(pane)) +
                           "/children");
    pid_t joystick = -1;
    children >> joystick;
    ASSERT_GT(joystick, 0);
    kill(joystick, SIGINT);
    for (int i = 0; i < 50 && access((scratch / "stty").c_str(), R_OK) != 0; ++i)
        pause_ms(100);
    pause_ms(100);
    int status = -1;
    std::ifstream(scratch / "status") >> status;
    std::stringstream err, stty;
    err << std::ifstream(scratch / "err").rdbuf();
    stty << std::ifstream(scratch / "stty").rdbuf();
    tmux({"kill-server"});
    ASSERT_EQ(tcflow(line_, TCOON), 0);
    EXPECT_EQ(status, 1) << err.str();
    EXPECT_NE(err.str().find("camera 1 may still be moving"), std::string::npos) << err.str();
    // The terminal is the user's again: lines and echo, not the joystick's keys.
    EXPECT_NE(stty.str().find(" icanon"), std::string::npos) << stty.str();
    EXPECT_NE(stty.str().find(" echo "), std::string::npos) << stty.str();
    EXPECT_TRUE(as_found());
}
