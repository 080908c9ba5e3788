// Watching a line: the sniffer, line-rate pacing, noise on the line, and the
// joystick driven through tmux.
#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <pty.h>
#include <sys/file.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "camera_log.h"
#include "line_as_found.h"
#include "process.h"
#include "support/expected_frames.h"
#include "support/frame_decoder.h"
#include "ptz/camera/virtual_camera.h"

namespace {

using tavo::make_frame;

const std::string kTool = TAVO_PTZ_PATH;
const std::string kModule = TAVO_MODULE_PATH;

void pause_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

std::vector<std::string> valid_frames(const std::vector<nlohmann::json> &log)
{
    std::vector<std::string> out;
    for (const auto &l : log)
        if (l.at("valid").get<bool>())
            out.push_back(l.at("bytes").get<std::string>());
    return out;
}

using tavo::hex_bytes;

class Scratch : public ::testing::Test {
protected:
    // A virtual camera with extra options, linked at dir/camera.
    std::unique_ptr<testproc::Background> camera(std::vector<std::string> extra)
    {
        std::vector<std::string> argv = {kTool, "--module", kModule, "camera", "--link", port(), "--log", log()};
        argv.insert(argv.end(), extra.begin(), extra.end());
        auto c = std::make_unique<testproc::Background>(argv);
        EXPECT_EQ(c->read_line().rfind("/dev/pts/", 0), 0u);
        return c;
    }
    testproc::Result run_script(const std::string &script)
    {
        return testproc::run({kTool, "--module", kModule, "run", "--port", port(), "--address", "1", "-"}, script);
    }
    std::string port() const { return scratch_ / "camera"; }
    std::string log() const { return scratch_ / "camera.jsonl"; }
    testproc::ScratchDir scratch_;
};

class Sniffer : public Scratch {};

TEST_F(Sniffer, DecodesALiveLineReadOnlyAndCountsOnExit)
{
    int wire = -1, port = -1;
    char name[128] = {};
    ASSERT_EQ(openpty(&wire, &port, name, nullptr, nullptr), 0);
    // The port as the recorder left it, far from the module's settings: the
    // sniffer must give it back so.
    termios before{};
    ASSERT_TRUE(testproc::set_far_from_module(port, before));
    const std::string sniff_log = scratch_ / "sniff.jsonl";
    testproc::Background sniff({kTool, "--module", kModule, "sniff", "--port", name, "--address", "1", "--log", sniff_log});
    EXPECT_NE(sniff.read_line().find("sniffing"), std::string::npos);
    sniff.read_line(); // column header

    // Another host holds the line exclusively: the sniffer does not need it.
    const int host = open(name, O_RDWR | O_NOCTTY);
    ASSERT_GE(host, 0);
    ASSERT_EQ(flock(host, LOCK_EX | LOCK_NB), 0);

    std::vector<uint8_t> bytes;
    for (const auto &f : {make_frame(1, 0x18, 2, 3), make_frame(2, 0x13, 0, 0)})
        bytes.insert(bytes.end(), f.begin(), f.end());
    bytes.insert(bytes.end(), {0xAA, 0x55, 0x01});
    const auto last = make_frame(1, 0x28, 4, 0);
    bytes.insert(bytes.end(), last.begin(), last.end());
    ASSERT_EQ(write(wire, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    pause_ms(300);

    const testproc::Result r = sniff.stop(SIGINT);
    EXPECT_EQ(r.status, 0);
    termios after{};
    ASSERT_EQ(tcgetattr(port, &after), 0);
    EXPECT_EQ(cfgetispeed(&after), cfgetispeed(&before)) << "line speed given back";
    EXPECT_EQ(after.c_lflag, before.c_lflag) << "line discipline given back";
    EXPECT_EQ(after.c_cflag, before.c_cflag);
    EXPECT_NE(r.out.find("2 valid frames, 1 for other addresses, 3 bytes skipped"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("6.25 ms  01 00 18 02 03 18  CMD_DRIVE"), std::string::npos) << "wire time per frame\n" << r.out;

    const auto log = testproc::read_camera_log(sniff_log);
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[1].at("address").get<int>(), 2);
    EXPECT_EQ(log[2].at("skipped").get<int>(), 3);
    EXPECT_EQ(log[3].at("command").get<std::string>(), "CMD_MENU");

    // Nothing came back onto the line from the sniffer.
    fcntl(wire, F_SETFL, O_NONBLOCK);
    uint8_t echo[16];
    EXPECT_LT(read(wire, echo, sizeof echo), 1);
    close(host);
    close(port);
    close(wire);
}

class LineRate : public Scratch {};

TEST_F(LineRate, ABurstQueuesAtTheLineSpeed)
{
    auto cam = camera({"--line-rate"});
    const testproc::Result r = run_script("stop\nstop\nstop\n");
    ASSERT_EQ(r.status, 0) << r.err;
    pause_ms(400); // fifteen frames take about 94 ms on a 9600 baud line
    EXPECT_EQ(cam->stop(SIGINT).status, 0);
    const auto log = testproc::read_camera_log(this->log());
    ASSERT_EQ(log.size(), 15u);
    const double spread = log.back().at("t_ms").get<double>() - log.front().at("t_ms").get<double>();
    // Without pacing the burst arrives within a few milliseconds.
    EXPECT_GE(spread, 14 * 6.25 * 0.95) << "frames were not held to the line rate";
}

class Noise : public Scratch {};

TEST(NoiseOnTheLine, TheNextWholeFrameDecodesAgain)
{
    std::ostringstream out;
    tavo::CameraSession camera(-1, tavo::CameraOptions{}, out, nullptr);
    tavo::LineNoise noise(1.0, 42); // every byte of this frame is hit
    const auto damaged = make_frame(1, 0x18, 2, 3);
    const std::vector<uint8_t> heard = noise.apply(damaged.data(), damaged.size());
    camera.consume(heard.data(), heard.size());
    const auto whole = make_frame(1, 0x24, 1, 0);
    camera.consume(whole.data(), whole.size());
    ASSERT_FALSE(camera.frames().empty());
    EXPECT_EQ(hex_bytes(camera.frames().back().bytes), hex_bytes(whole));
    EXPECT_EQ(camera.model().zoom, 1);
}

TEST(NoiseOnTheLine, NoFrameWithABadCheckByteIsEverValid)
{
    for (uint32_t seed = 1; seed <= 20; ++seed) {
        std::ostringstream out;
        tavo::CameraOptions o;
        o.noise_rate = 0.05;
        o.noise_seed = seed;
        tavo::CameraSession camera(-1, o, out, nullptr);
        std::vector<std::string> sent;
        for (int i = 0; i < 200; ++i) {
            const auto f = make_frame(1, 0x18, i % 4, 1 + i % 7);
            sent.push_back(hex_bytes(f));
            camera.consume(f.data(), f.size());
        }
        camera.flush();
        for (const tavo::Frame &f : camera.frames()) {
            const auto &b = f.bytes;
            EXPECT_EQ(b[0] ^ b[1] ^ b[2] ^ b[3] ^ b[4], b[5]) << "seed " << seed;
            EXPECT_EQ(b[1], 0);
        }
        const uint64_t faults = camera.noise().corrupted + camera.noise().dropped + camera.noise().inserted;
        EXPECT_GT(faults, 0u);
        // A fault costs the frame it hits and at most the one after.
        EXPECT_GE(camera.frames().size() + 2 * faults, sent.size()) << "seed " << seed;
        EXPECT_EQ(camera.decoder().bytes_framed() + camera.decoder().bytes_skipped(), camera.decoder().bytes_read());
    }
}

TEST_F(Noise, VirtualCameraWithNoiseResynchronises)
{
    auto cam = camera({"--noise", "0.02", "--seed", "7"});
    std::string script;
    for (int i = 0; i < 40; ++i)
        script += "move left\nmove up-right\n";
    ASSERT_EQ(run_script(script).status, 0);
    pause_ms(300);
    const testproc::Result r = cam->stop(SIGINT);
    EXPECT_NE(r.out.find("line noise:"), std::string::npos) << r.out;
    const auto log = testproc::read_camera_log(this->log());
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

// The joystick in a real terminal (tmux), keys typed, frames read at the camera.
class JoystickInTmux : public Scratch {
protected:
    void tmux(std::vector<std::string> args)
    {
        std::vector<std::string> argv = {"/usr/bin/tmux", "-L", socket_};
        argv.insert(argv.end(), args.begin(), args.end());
        const testproc::Result r = testproc::run(argv);
        ASSERT_EQ(r.status, 0) << r.err;
    }
    void keys(std::initializer_list<std::string> k)
    {
        std::vector<std::string> args = {"send-keys", "-t", "joystick"};
        args.insert(args.end(), k);
        tmux(args);
    }
    std::string screen()
    {
        return testproc::run({"/usr/bin/tmux", "-L", socket_, "capture-pane", "-p", "-t", "joystick"}).out;
    }
    // The joystick on the camera's line in a tmux window, its screen up.
    void start_joystick()
    {
        ASSERT_EQ(access("/usr/bin/tmux", X_OK), 0) << "scripts/setup.sh installs tmux";
        setenv("TERM", "xterm", 1);
        tmux({"new-session", "-d", "-s", "joystick", "-x", "110", "-y", "40",
              kTool + " --module " + kModule + " joystick --port " + port() + " --address 1; sleep 30"});
        for (int i = 0; i < 50 && screen().find("speed 50") == std::string::npos; ++i)
            pause_ms(100);
    }
    void TearDown() override { testproc::run({"/usr/bin/tmux", "-L", socket_, "kill-server"}); }
    std::string socket_ = "tavo-test-" + std::to_string(getpid());
};

TEST_F(JoystickInTmux, KeysDriveTheCameraAndQuittingStops)
{
    auto cam = camera({});
    start_joystick();
    ASSERT_NE(screen().find("speed 50  (band 31-50, speed code 3)"), std::string::npos) << screen();

    keys({"Right"});
    pause_ms(150);
    keys({"Right"}); // a repeat: no new frame
    pause_ms(1000);  // released: the move stops by itself
    keys({"+"});
    pause_ms(100);
    EXPECT_NE(screen().find("speed 60  (band 51-70, speed code 4)"), std::string::npos) << screen();
    keys({"End"});
    pause_ms(1000);
    keys({"z"});
    pause_ms(1000);
    keys({"s", "3", "3", "m", "Down", "End", "m"});
    pause_ms(300);
    keys({"Left", "q"});
    pause_ms(500);
    EXPECT_EQ(cam->stop(SIGINT).status, 0);

    const tavo::FrameBytes stop[] = {make_frame(1, 0x13, 0, 0), make_frame(1, 0x14, 0, 0), make_frame(1, 0x24, 4, 0),
                                     make_frame(1, 0x25, 4, 0), make_frame(1, 0x23, 5, 0)};
    std::vector<std::string> want;
    const auto add = [&](const tavo::FrameBytes &f) { want.push_back(hex_bytes(f)); };
    const auto add_stop = [&] {
        for (const auto &f : stop)
            add(f);
    };
    add(make_frame(1, 0x18, 3, 3)); // right at code 3
    add_stop();                      // key no longer repeated
    add(make_frame(1, 0x18, 2, 4)); // End: down-left at code 4
    add(make_frame(1, 0x18, 0, 4));
    add_stop();
    add(make_frame(1, 0x24, 1, 0)); // z: zoom in
    add_stop();                      // released: lens stop is the full stop
    add(make_frame(1, 0x1D, 0, 3)); // s 3: store preset 3
    for (const auto &f : {stop[0], stop[1], make_frame(1, 0x0B, 10, 0), make_frame(1, 0x0C, 10, 0),
                          make_frame(1, 0x11, 0, 3)})
        add(f);                      // 3: recall preset 3
    add(make_frame(1, 0x28, 4, 0)); // m: menu open
    add(make_frame(1, 0x28, 3, 0)); // Down: menu key and release
    add(make_frame(1, 0x28, 255, 0));
    add(make_frame(1, 0x28, 6, 0)); // End: down-left menu key
    add(make_frame(1, 0x28, 5, 17)); // m: menu close
    add(make_frame(1, 0x18, 2, 4)); // Left
    add_stop();                      // q: quitting always stops
    EXPECT_EQ(valid_frames(testproc::read_camera_log(log())), want);
}

// A drive still held when the menu opens, or when a preset is recalled
// during a zoom, is stopped first: the arrows then steer the menu, and a
// recall halts pan and tilt but not the lens.
TEST_F(JoystickInTmux, MenuAndRecallStopWhatIsHeld)
{
    auto cam = camera({});
    start_joystick();
    ASSERT_NE(screen().find("speed 50"), std::string::npos) << screen();

    keys({"Right"});
    pause_ms(100); // well inside the release time: the key is still held
    keys({"m"});
    pause_ms(200);
    keys({"m"});
    pause_ms(200);
    keys({"z"});
    pause_ms(100);
    keys({"4"});
    pause_ms(200);
    keys({"q"});
    pause_ms(500);
    EXPECT_EQ(cam->stop(SIGINT).status, 0);

    const std::vector<tavo::FrameBytes> stop = tavo::stop_sequence(1);
    std::vector<std::string> want;
    const auto add = [&](const tavo::FrameBytes &f) { want.push_back(hex_bytes(f)); };
    const auto add_stop = [&] {
        for (const auto &f : stop)
            add(f);
    };
    add(make_frame(1, 0x18, 3, 3)); // Right
    add_stop();                      // m: the move ends before the menu opens
    add(make_frame(1, 0x28, 4, 0));
    add(make_frame(1, 0x28, 5, 17)); // m: menu close
    add(make_frame(1, 0x24, 1, 0));  // z: zoom in, held
    add_stop();                      // 4: the zoom ends before the recall
    for (const auto &f : {stop[0], stop[1], make_frame(1, 0x0B, 10, 0), make_frame(1, 0x0C, 10, 0),
                          make_frame(1, 0x11, 0, 4)})
        add(f);
    add_stop(); // q
    EXPECT_EQ(valid_frames(testproc::read_camera_log(log())), want);
}

} // namespace
