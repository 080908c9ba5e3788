// The virtual camera's rules, one by one: what halts pan and tilt, a burst
// taken at the line's rate (no slower), a partial frame at the end of the
// input reported as skipped, no status area (and no escape codes) where the
// terminal cannot hold one, the carried terminal description's directory
// taken away, and the demo's camera thread waking the host that waits for
// its frames.
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "ptz/camera/camera_thread.h"
#include "ptz/camera/status_area.h"
#include "ptz/camera/virtual_camera.h"
#include "ptz/terminal/terminfo_fallback.h"
#include "support/frame_decoder.h"
#include "tool_test_support.h"

extern char **environ;

namespace {

using namespace tooltest;
using tavo::make_frame;

// What stops an axis or a scan: pan driven right and tilt up, both at
// speed code 2, after preset 4 was stored where they started and scan 2 run.
TEST(CameraRules, EachHaltAndARecallStopWhatTheyStop)
{
    struct Case {
        const char *what;
        tavo::FrameBytes frame;
        int pan, tilt; // motion after it
        bool scanning;
    };
    const Case cases[] = {
        {"halt pan", make_frame(1, 0x13, 0, 0), 0, 1, false},
        {"halt tilt", make_frame(1, 0x14, 0, 0), 1, 0, false},
        {"recall preset 4", make_frame(1, 0x11, 0, 4), 0, 0, false},
        {"run scan 3 (the scan takes the head over)", make_frame(1, 0x11, 1, 3), 0, 0, true},
        {"store preset 5", make_frame(1, 0x1D, 0, 5), 1, 1, true},
        {"zoom stop", make_frame(1, 0x24, 4, 0), 1, 1, true},
        {"prepare recall (1)", make_frame(1, 0x0B, 10, 0), 1, 1, true},
    };
    for (const Case &c : cases) {
        tavo::CameraModel camera;
        camera.apply({make_frame(1, 0x1D, 0, 4)}, 0);
        camera.apply({make_frame(1, 0x11, 1, 2)}, 0);
        camera.apply({make_frame(1, 0x18, 3, 2)}, 0);
        camera.apply({make_frame(1, 0x18, 1, 2)}, 0);
        camera.apply({c.frame}, 1000);
        EXPECT_EQ(camera.pan.motion, c.pan) << c.what;
        EXPECT_EQ(camera.tilt.motion, c.tilt) << c.what;
        EXPECT_EQ(camera.scan >= 0, c.scanning) << c.what;
        if (c.what == std::string("recall preset 4")) {
            EXPECT_NEAR(camera.pan.degrees, 0.0, 1e-6) << "back where it was stored";
            camera.advance(2000);
            EXPECT_NEAR(camera.pan.degrees, 0.0, 1e-6) << "and still there";
        }
    }
}

// --line-rate: bytes queued at once are taken a character time apart, on
// the line's own clock: a wake-up a little late for one byte does not make
// the next one later. At 9600 baud a character is 1.0417 ms.
TEST(CameraRules, ABurstIsTakenAtTheLineRateNoSlower)
{
    constexpr double kCharacter = 10.0 / 9600 * 1000;
    struct Case {
        const char *what;
        double late_ms; // how late each byte is taken after it is due
        double first_ms;
    };
    const Case cases[] = {
        {"taken as soon as due", 0.0, 500.0},
        {"each wake-up 0.1 ms late", 0.1, 500.0},
        {"each wake-up 0.9 ms late", 0.9, 500.0},
        {"from the first moment", 0.05, 0.2},
    };
    for (const Case &c : cases) {
        tavo::LinePace pace(kCharacter);
        double now = c.first_ms;
        EXPECT_EQ(pace.wait_ms(now), 0.0) << c.what << ": the first byte is taken at once";
        pace.took(now);
        const double first = now;
        constexpr int kBurst = 120;
        for (int i = 1; i < kBurst; ++i) {
            const double wait = pace.wait_ms(now);
            EXPECT_GT(wait, 0.0) << c.what << ", byte " << i << ": no faster than the line";
            now += wait + c.late_ms;
            EXPECT_EQ(pace.wait_ms(now), 0.0) << c.what << ", byte " << i;
            pace.took(now);
        }
        // The last byte comes when the line would have carried it, late only
        // by its own wake-up.
        EXPECT_NEAR(now - first, (kBurst - 1) * kCharacter + c.late_ms, 1e-6) << c.what;
    }
    // After a quiet spell the clock starts again with the next byte.
    tavo::LinePace pace(kCharacter);
    pace.took(100);
    EXPECT_NEAR(pace.wait_ms(100), kCharacter, 1e-9);
    pace.took(900);
    EXPECT_NEAR(pace.wait_ms(900), kCharacter, 1e-9);
}

// The demo's camera reads a pipe on its thread; the host waits for frames.
class CameraOnAPipe : public ::testing::Test {
protected:
    void put(const std::vector<uint8_t> &bytes)
    {
        ASSERT_EQ(write(line_.write_end(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    Pipe line_;
};

TEST_F(CameraOnAPipe, TheCameraThreadWakesTheHostAsTheFramesArrive)
{
    tavo::CameraThread camera(line_.read_end(), tavo::CameraOptions{});
    put(line_bytes({make_frame(1, 0x18, 2, 3), make_frame(1, 0x13, 0, 0)}));
    // Long enough never to run out on a slow machine: only a thread that
    // does not wake its waiter lets it.
    EXPECT_EQ(camera.wait_for_frames(2, std::chrono::seconds(5)), 2u);
    EXPECT_EQ(camera.waits().met, 1u);
    EXPECT_EQ(camera.waits().ran_out, 0u) << "the thread heard the frames and did not wake the host";
    // Frames that never come: the wait runs out, and is counted so.
    EXPECT_EQ(camera.wait_for_frames(3, std::chrono::milliseconds(20)), 2u);
    EXPECT_EQ(camera.waits().ran_out, 1u);
    EXPECT_EQ(camera.waits().met, 1u);
}

TEST_F(CameraOnAPipe, APartialFrameAtTheEndOfTheInputIsSkipped)
{
    tavo::CameraThread camera(line_.read_end(), tavo::CameraOptions{});
    put(line_bytes({make_frame(1, 0x24, 1, 0)}));
    put({0x01, 0x00, 0x18});
    line_.close_write_end();
    ASSERT_TRUE(camera.wait_for_line_end(std::chrono::seconds(5)));
    EXPECT_EQ(camera.frame_count(), 1u);
    const std::string out = camera.take_output();
    EXPECT_NE(out.find("01 00 24 01 00 24  CMD_LENS_1        zoom in\n"), std::string::npos) << out;
    EXPECT_NE(out.find("01 00 18  skipped 3 bytes\n"), std::string::npos) << out;
}

using CameraEnd = LinkedCamera;

TEST_F(CameraEnd, APartialFrameBeforeCtrlCIsSkipped)
{
    auto camera = start_camera();
    put_on_line(port(), line_bytes({make_frame(1, 0x25, 1, 0)}));
    put_on_line(port(), {0x01, 0x00, 0x25, 0x01});
    const Result r = camera->stop(SIGINT);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("01 00 25 01  skipped 4 bytes\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("1 valid frames, 0 for other addresses, 4 bytes skipped"), std::string::npos) << r.out;
    const auto log = read_camera_log(this->log());
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1].at("bytes"), "01 00 25 01");
    EXPECT_EQ(log[1].at("skipped"), 4);
}

TEST_F(CameraEnd, WhatTheLineHoldsAtCtrlCIsStillDecoded)
{
    // At line rate fifteen frames take about 94 ms to be taken off the line:
    // Ctrl-C comes sooner, and the rest is read at the end all the same. It
    // comes once the camera has its first frame: the kernel hands what is
    // written to a pseudo-terminal to its other side a moment later, and
    // what has not arrived is not on the line yet.
    auto camera = start_camera({"--line-rate"});
    std::vector<tavo::FrameBytes> burst;
    for (int i = 0; i < 15; ++i)
        burst.push_back(make_frame(1, 0x1D, 0, i));
    put_on_line(port(), line_bytes(burst));
    for (int i = 0; i < 2000 && read_camera_log(log()).empty(); ++i)
        pause_ms(1);
    const Result r = camera->stop(SIGINT);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(logged_bytes(read_camera_log(log())), hex(burst)) << r.out;
}

// A program on a pseudo-terminal of its own, 24 rows of 80 columns, with TERM
// as given (unset for nullptr): everything it writes there, raw.
class OnTerminal {
public:
    OnTerminal(const std::vector<std::string> &argv, const char *term)
    {
        // Made before the fork: the child only calls execve.
        std::vector<std::string> env;
        for (char **e = environ; *e != nullptr; ++e)
            if (std::strncmp(*e, "TERM=", 5) != 0)
                env.emplace_back(*e);
        if (term != nullptr)
            env.push_back(std::string("TERM=") + term);
        std::vector<char *> envp, args;
        for (std::string &e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        std::vector<std::string> argv_copy = argv;
        for (std::string &a : argv_copy)
            args.push_back(a.data());
        args.push_back(nullptr);
        winsize size{};
        size.ws_row = 24;
        size.ws_col = 80;
        pid_ = forkpty(&master_, nullptr, nullptr, &size);
        if (pid_ == 0) {
            execve(args[0], args.data(), envp.data());
            _exit(127);
        }
        if (pid_ < 0)
            ADD_FAILURE() << "forkpty: " << strerror(errno);
    }
    ~OnTerminal()
    {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (master_ >= 0)
            close(master_);
    }
    OnTerminal(const OnTerminal &) = delete;
    OnTerminal &operator=(const OnTerminal &) = delete;

    bool wait_for(const std::string &needle, int timeout_ms = 5000)
    {
        for (int waited = 0; out.find(needle) == std::string::npos; waited += 20)
            if (waited > timeout_ms || !pump(20))
                return out.find(needle) != std::string::npos;
        return true;
    }
    // Sends sig, reads to the end and waits: the exit status.
    int stop(int sig)
    {
        kill(pid_, sig);
        while (pump(5000)) {
        }
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    std::string out;

private:
    // Reads what is there; false once the terminal is closed at the far end.
    bool pump(int timeout_ms)
    {
        pollfd p{master_, POLLIN, 0};
        if (poll(&p, 1, timeout_ms) == 0)
            return true;
        char buf[4096];
        const ssize_t n = read(master_, buf, sizeof buf);
        if (n > 0)
            out.append(buf, static_cast<size_t>(n));
        return n > 0;
    }

    pid_t pid_ = -1;
    int master_ = -1;
};

using StatusOnTerminal = LinkedCamera;

TEST_F(StatusOnTerminal, NoStatusAreaAndNoEscapeCodesWhereTheTerminalCannotHoldOne)
{
    struct Case {
        const char *term;
        bool area;
    };
    const Case cases[] = {{"dumb", false}, {"", false}, {nullptr, false}, {"xterm", true}};
    for (const Case &c : cases) {
        const std::string shown = c.term == nullptr ? "unset" : '"' + std::string(c.term) + '"';
        unlink(port().c_str());
        OnTerminal camera(tool({"camera", "--link", port()}), c.term);
        ASSERT_TRUE(camera.wait_for("Ctrl-C ends it")) << "TERM " << shown << ":\n" << camera.out;
        put_on_line(port(), line_bytes({make_frame(1, 0x18, 3, 4)}));
        EXPECT_TRUE(camera.wait_for("drive pan right, speed code 4")) << camera.out;
        // The area is drawn as soon as a frame is heard; give it a redraw.
        pause_ms(300);
        EXPECT_EQ(camera.stop(SIGINT), 0) << "TERM " << shown;
        EXPECT_EQ(camera.out.find('\033') != std::string::npos, c.area) << "TERM " << shown << ":\n" << camera.out;
        EXPECT_EQ(camera.out.find("camera 1: pan right") != std::string::npos, c.area) << "TERM " << shown;
    }
    // The rule itself: a terminal, with TERM set and not dumb.
    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    const Pipe not_a_terminal;
    EXPECT_TRUE(tavo::StatusArea::wanted(slave, "xterm"));
    EXPECT_TRUE(tavo::StatusArea::wanted(slave, "vt100"));
    EXPECT_FALSE(tavo::StatusArea::wanted(slave, "dumb"));
    EXPECT_FALSE(tavo::StatusArea::wanted(slave, ""));
    EXPECT_FALSE(tavo::StatusArea::wanted(slave, nullptr));
    EXPECT_FALSE(tavo::StatusArea::wanted(not_a_terminal.write_end(), "xterm"));
    for (const int fd : {master, slave})
        close(fd);
}

TEST(CarriedTerminfo, ItsDirectoryIsTakenAwayAndTerminfoPutBack)
{
    const tavo::TerminfoEntry *vt100 = tavo::find_terminfo_fallback("vt100");
    ASSERT_NE(vt100, nullptr);
    const char *found = std::getenv("TERMINFO");
    const std::optional<std::string> kept = found != nullptr ? std::optional<std::string>(found) : std::nullopt;
    for (const char *before : {static_cast<const char *>(nullptr), "/usr/share/terminfo"}) {
        if (before != nullptr)
            setenv("TERMINFO", before, 1);
        else
            unsetenv("TERMINFO");
        std::string dir;
        {
            tavo::TerminfoFallback carried(*vt100);
            dir = carried.directory();
            ASSERT_FALSE(dir.empty());
            const char *pointed = std::getenv("TERMINFO");
            EXPECT_EQ(pointed != nullptr ? std::string(pointed) : "", dir);
            struct stat st{};
            EXPECT_EQ(stat((dir + "/v/vt100").c_str(), &st), 0) << dir;
            EXPECT_EQ(static_cast<size_t>(st.st_size), vt100->size);
        }
        EXPECT_FALSE(exists(dir)) << dir << " was left behind";
        const char *after = std::getenv("TERMINFO");
        EXPECT_EQ(after != nullptr ? std::string(after) : "(unset)", before != nullptr ? before : "(unset)");
    }
    if (kept)
        setenv("TERMINFO", kept->c_str(), 1);
    else
        unsetenv("TERMINFO");
}

} // namespace
