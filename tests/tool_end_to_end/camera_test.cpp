// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
// The virtual camera as a person runs it: noise and line-rate pacing, on an
// existing port, its links, its status area on a terminal, and the demo's
// timed move arriving its hold before the stop.
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iomanip>
#include <regex>
#include <sstream>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ptz/camera/virtual_camera.h"
#include "support/module_model.h"
#include "support/frame_decoder.h"
#include "support/module_loader.h"
#include "tool_test_support.h"

namespace {

using namespace tooltest;
using tavo::make_frame;
using tavo::hex_bytes;


// The camera in tmux, its screen read row by row.
class StatusAreaInTmux : public LinkedCamera {
protected:
    std::vector<std::string> screen()
    {
        std::istringstream text(tmux_.screen("camera"));
        std::vector<std::string> rows;
        for (std::string row; std::getline(text, row);)
            rows.push_back(row);
        return rows;
    }
    static std::string joined(const std::vector<std::string> &rows)
    {
        std::string s;
        for (const std::string &r : rows)
            s += r + "\n";
        return s;
    }
    // Waits until the screen shows `what`; the screen then.
    std::vector<std::string> wait_for(const std::string &what)
    {
        tmux_.wait_for("camera", what);
        return screen();
    }
    static double pan_of(const std::string &row)
    {
        std::smatch m;
        return std::regex_search(row, m, std::regex(R"(pan [a-z]+(?: \(code \d\))? (-?[0-9.]+) deg)"))
                   ? std::stod(m[1])
                   : NAN;
    }
    static constexpr int kRows = 24;
    Tmux tmux_{"status"};
};

TEST_F(LinkedCamera, VirtualCameraWithNoiseResynchronises)
{
    auto cam = start_camera({"--noise", "0.02", "--seed", "7"});
    std::string script;
    for (int i = 0; i < 40; ++i)
        script += "move left\nmove up-right\n";
    ASSERT_EQ(run(tool({"run", "--port", port(), "--address", "1", "-"}), script).status, 0);
    pause_ms(300);
    const Result r = cam->stop(SIGINT);
    EXPECT_NE(r.out.find("line noise:"), std::string::npos) << r.out;
    const auto log = read_camera_log(this->log());
    size_t skipped = 0, valid = 0;
    for (const auto &l : log) {
        if (!l.at("valid").get<bool>()) {
            skipped += l.at("skipped").get<size_t>();
            continue;
        }
        ++valid;
        int check = 0;
        std::istringstream bytes(l.at("bytes").get<std::string>());
        std::vector<int> b;
        for (std::string h; bytes >> h;)
            b.push_back(std::stoi(h, nullptr, 16));
        ASSERT_EQ(b.size(), 6u);
        for (int i = 0; i < 5; ++i)
            check ^= b[static_cast<size_t>(i)];
        EXPECT_EQ(check, b[5]) << l.dump();
    }
    EXPECT_GT(skipped, 0u) << "the noise did hit";
    EXPECT_GT(valid, 100u) << "most of the 120 frames still decode";
}

TEST_F(LinkedCamera, ABurstQueuesAtTheLineSpeed)
{
    auto cam = start_camera({"--line-rate"});
    EXPECT_NE(banner_.find(", 9600 baud, 8 data bits, taking bytes at line rate, linked as "), std::string::npos) << banner_;
    const Result r = run(tool({"run", "--port", port(), "--address", "1", "-"}), "stop\nstop\nstop\n");
    ASSERT_EQ(r.status, 0) << r.err;
    pause_ms(400); // fifteen frames take about 94 ms on a 9600 baud line
    EXPECT_EQ(cam->stop(SIGINT).status, 0);
    const auto log = read_camera_log(this->log());
    ASSERT_EQ(log.size(), 15u);
    const double spread = log.back().at("t_ms").get<double>() - log.front().at("t_ms").get<double>();
    // Without pacing the burst arrives within a few milliseconds.
    EXPECT_GE(spread, 14 * 6.25 * 0.95) << "frames were not held to the line rate";
}

// camera --port: the virtual camera on a port that is already there, as on a
// recorder's camera bus. A pseudo-terminal pair stands in: the camera takes
// the terminal side, the module writes into the other end as a recorder's
// UART would.
TEST(CameraOnAPort, TakesThePortHearsTheModuleAndGivesThePortBack)
{
    ScratchDir scratch;
    // The port as the camera finds it, far from the module's settings.
    PortFarFromModule port;
    ASSERT_TRUE(port.ready());

    const std::string log = scratch / "camera.jsonl";
    Child camera(tool({"camera", "--port", port.path, "--address", "3", "--log", log}));
    const std::string banner = camera.read_line();
    EXPECT_NE(banner.find("address 3 on " + port.path + ", 9600 baud, 8 data bits"), std::string::npos)
        << banner;
    ASSERT_FALSE(camera.read_line().empty()) << "column header";

    // While it listens the port has the module's settings, raw, and is held.
    termios held{};
    ASSERT_EQ(tcgetattr(port.line, &held), 0);
    EXPECT_EQ(cfgetispeed(&held), static_cast<speed_t>(B9600));
    EXPECT_EQ(held.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(held.c_cflag & (PARENB | CSTOPB), 0u);
    EXPECT_EQ(held.c_lflag & (ICANON | ECHO | ISIG), 0u);
    const Result second = run(tool({"send", "--port", port.path, "--address", "3", "stop"}));
    EXPECT_EQ(second.status, 2);
    EXPECT_NE(second.err.find("port " + port.path + " is locked by process " + std::to_string(camera.pid())),
              std::string::npos)
        << second.err;

    // The recorder: the module bound to the far end of the wire.
    const auto module = tavo::LoadedModule::open(kModule);
    ASSERT_TRUE(module) << module.refusal().text;
    const tavo::ModuleApi &api = (*module)->api();
    ASSERT_EQ(api.set_address(port.wire, 3), 0);
    tavo::HostState host;
    host.fd = port.wire;
    host.address = 3;
    std::vector<tavo::FrameBytes> want;
    const auto call = [&](tavo::Call c, int32_t arg, int32_t (*entry)(int32_t)) {
        entry(arg);
        for (const auto &f : tavo::expected_frames(c, arg, host))
            want.push_back(f);
    };
    call(tavo::Call::SetSpeed, 95, api.set_speed);
    call(tavo::Call::SetMove, 0x6, api.set_move);
    call(tavo::Call::SetMove, 0, api.set_move);
    call(tavo::Call::PresetMove, 5, api.preset_move);
    call(tavo::Call::SetControl, 0x10, api.set_control);
    ASSERT_EQ(want.size(), 13u);
    pause_ms(300);

    const Result r = camera.stop(SIGINT);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("13 valid frames, 0 for other addresses, 0 bytes skipped"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("final state"), std::string::npos) << r.out;
    EXPECT_EQ(logged_bytes(read_camera_log(log)), hex(want));
    EXPECT_TRUE(port.as_found()) << "given back: the settings as found, and no hold left";
}

TEST_F(LinkedCamera, AnythingAlreadyAtThePathIsRefused)
{
    // A live camera's link: a second camera must not take it over.
    auto first = start_camera({});
    ASSERT_EQ(link_target(port()), pty_);
    const std::string dangling = scratch_ / "dangling", plain = scratch_ / "plain", dir = scratch_ / "dir";
    ASSERT_EQ(symlink("/dev/pts/no-such-terminal", dangling.c_str()), 0);
    std::ofstream(plain) << "x";
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    struct Case {
        std::string path;
        std::string says;
    };
    for (const Case &c : {Case{port(), "already a symbolic link, to " + pty_ + " (another camera's line?)"},
                          Case{dangling, "already a symbolic link, to /dev/pts/no-such-terminal (which is gone)"},
                          Case{plain, "it exists and is not a symbolic link"},
                          Case{dir, "it exists and is not a symbolic link"}}) {
        const Result r = run(tool({"camera", "--link", c.path}), "", 3000);
        EXPECT_EQ(r.status, 2) << c.path << "\n" << r.out << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(count_lines(r.err), 1) << r.err;
        EXPECT_EQ(r.out, "") << "no terminal offered";
    }
    EXPECT_EQ(link_target(port()), pty_) << "the first camera's link is untouched";
    EXPECT_EQ(link_target(dangling), "/dev/pts/no-such-terminal");
    // And the first camera still hears its line.
    put_on_line(port(), line_bytes({make_frame(1, 0x28, 4, 0)}));
    pause_ms(200);
    const Result r = first->stop(SIGINT);
    EXPECT_NE(r.out.find("menu open"), std::string::npos) << r.out;
    EXPECT_FALSE(exists(port()));
}

TEST_F(LinkedCamera, TheCameraRemovesItsOwnLinkHoweverItEnds)
{
    struct Ending {
        int signal;
        int status;
    };
    for (const Ending e : {Ending{SIGINT, 0}, Ending{SIGTERM, 128 + SIGTERM}, Ending{SIGHUP, 128 + SIGHUP}}) {
        auto cam = start_camera({});
        ASSERT_EQ(link_target(port()), pty_);
        const Result r = cam->stop(e.signal);
        EXPECT_EQ(r.status, e.status) << strsignal(e.signal) << "\n" << r.out;
        EXPECT_NE(r.out.find("final state"), std::string::npos) << r.out;
        EXPECT_FALSE(exists(port())) << "link left behind after " << strsignal(e.signal);
    }
}

TEST_F(LinkedCamera, ALinkRepointedMeanwhileIsNotTheCamerasToRemove)
{
    auto cam = start_camera({});
    const std::string other = scratch_ / "other";
    ASSERT_EQ(symlink("/dev/null", other.c_str()), 0);
    ASSERT_EQ(rename(other.c_str(), port().c_str()), 0);
    EXPECT_EQ(cam->stop(SIGINT).status, 0);
    EXPECT_EQ(link_target(port()), "/dev/null") << "someone else's link was removed";
}

TEST_F(LinkedCamera, OutputStaysPlainWhenStdoutIsNotATerminal)
{
    auto cam = start_camera({"--address", "1,2"});
    put_on_line(port(), line_bytes({make_frame(2, 0x18, 3, 4)}));
    pause_ms(500); // long enough for a status area to be redrawn twice
    const Result r = cam->stop(SIGINT);
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << "no escape sequences in a pipe:\n" << r.out;
    EXPECT_EQ(r.out.find("camera 2: "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("02 00 18 03 04 1D  CMD_DRIVE         drive pan right, speed code 4\n"), std::string::npos)
        << r.out;
}

TEST_F(StatusAreaInTmux, EachCameraIsShownAtTheFootOfTheScreenAndRedrawnInPlace)
{
    ASSERT_TRUE(tmux_.start("camera", 120, kRows,
                            kTool + " --module " + kModule + " camera --address 1,2 --link " + port() + "; sleep 30"));
    std::vector<std::string> rows = wait_for("camera 2: ");
    ASSERT_NE(joined(rows).find("camera 2: "), std::string::npos) << "no status area:\n" << joined(rows);
    ASSERT_EQ(rows.size(), static_cast<size_t>(kRows)) << joined(rows);
    // Three rows at the foot: the counts, then a row per camera.
    EXPECT_EQ(rows[kRows - 3].rfind("-- ", 0), 0u) << joined(rows);
    EXPECT_EQ(rows[kRows - 2].rfind("camera 1: pan stopped 0.0 deg; tilt stopped 0.0 deg; lens still", 0), 0u)
        << joined(rows);
    EXPECT_EQ(rows[kRows - 1].rfind("camera 2: pan stopped", 0), 0u) << joined(rows);

    put_on_line(port(), line_bytes({make_frame(2, 0x18, 3, 4), make_frame(1, 0x24, 1, 0)}));
    rows = wait_for("pan right (code 4)");
    const double first = pan_of(rows[kRows - 1]);
    pause_ms(600);
    rows = screen();
    std::string all = joined(rows);
    EXPECT_EQ(rows[kRows - 1].rfind("camera 2: pan right (code 4) ", 0), 0u) << all;
    EXPECT_NE(rows[kRows - 2].find("lens zoom in"), std::string::npos) << all;
    // The pan moves on screen between frames: 40 degrees a second at code 4.
    EXPECT_GT(pan_of(rows[kRows - 1]) - first, 10.0) << all;
    EXPECT_NE(all.find("02 00 18 03 04 1D  CMD_DRIVE         drive pan right, speed code 4"), std::string::npos) << all;

    put_on_line(port(), line_bytes({make_frame(2, 0x13, 0, 0)}));
    rows = wait_for("camera 2: pan stopped");
    all = joined(rows);
    EXPECT_EQ(count(all, "camera 2: "), 1u) << "redrawn in place, not scrolled:\n" << all;
    EXPECT_EQ(count(all, "(code 4)"), 0u) << all;
    EXPECT_EQ(count(all, "CMD_"), 3u) << "the frame lines scroll above the area:\n" << all;

    EXPECT_TRUE(tmux_.keys("camera", {"C-c"}));
    rows = wait_for("final state of camera 2");
    all = joined(rows);
    EXPECT_NE(all.find("final state of camera 2 (2 frames):"), std::string::npos) << all;
    EXPECT_EQ(count(all, "camera 2: "), 0u) << "the area is given back on exit:\n" << all;
}

TEST(Demo, TheTimedMoveArrivesItsHoldBeforeTheStopAndTheStateFollows)
{
    const Result r = run(tool({"demo"}));
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const size_t section = r.out.find("> move up --for 100ms\n");
    ASSERT_NE(section, std::string::npos) << r.out;
    const std::string part = r.out.substr(section, r.out.find("  ok:", section) - section);
    const auto time_of = [&](const std::string &command) {
        std::smatch m;
        return std::regex_search(part, m, std::regex(R"(([0-9.]+) ms +[0-9.]+ ms  01 00 [0-9A-F ]{11}  )" + command))
                   ? std::stod(m[1])
                   : NAN;
    };
    const double drive = time_of("CMD_DRIVE"), halt = time_of("CMD_HALT_2");
    ASSERT_FALSE(std::isnan(drive) || std::isnan(halt)) << part;
    const double held = halt - drive;
    // The hold is 100 ms; a camera thread read late under load stamps the
    // drive late, and the hold shrinks, but not towards nothing as it would
    // were both stamped after the calls returned.
    EXPECT_GE(held, 50.0) << "the drive is stamped when it arrived, not after the call returned\n" << part;
    EXPECT_LT(held, 500.0) << part;

    // Recalling preset 3 put the camera where it was stored; the only tilt
    // after that is this move, up at speed code 7 (70 degrees a second)
    // from the drive frame to the tilt halt.
    std::smatch preset, tilt;
    ASSERT_TRUE(std::regex_search(r.out, preset, std::regex(R"(presets: 3=\((-?[0-9.]+), (-?[0-9.]+)\))"))) << r.out;
    ASSERT_TRUE(std::regex_search(r.out, tilt, std::regex(R"(tilt:   stopped, at (-?[0-9.]+) deg)"))) << r.out;
    const double moved = std::stod(tilt[1]) - std::stod(preset[2]);
    EXPECT_NEAR(moved, 70.0 * held / 1000.0, 0.15) << r.out.substr(r.out.find("== camera state"));
    EXPECT_GT(moved, 6.5);
}

} // namespace
