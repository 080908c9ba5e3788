// tavo-ptz end to end: the tool on one side of a real pseudo-terminal, its
// virtual camera on the other, compared with what each request must send.
#include <fcntl.h>
#include <fstream>
#include <pty.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "camera_log.h"
#include "line_as_found.h"
#include "process.h"
#include "support/expected_frames.h"
#include "support/frame_decoder.h"
#include "support/module_loader.h"

namespace {

using tavo::make_frame;

// Both paths come from the build as macros. kModule serves twice: the tool gets it through
// --module, and the port test loads it into its own process to play the recorder, so both run the
// same library.
const std::string kTool = TAVO_PTZ_PATH;
const std::string kModule = TAVO_MODULE_PATH;

// The --module option goes ahead of the subcommand, so args must begin with the subcommand's name.
std::vector<std::string> tool(std::initializer_list<std::string> args)
{
    std::vector<std::string> argv = {kTool, "--module", kModule};
    argv.insert(argv.end(), args);
    return argv;
}

// Gives expected frames the text form that the camera log keeps under "bytes", so that whole
// sequences compare with one EXPECT_EQ and a mismatch prints readably.
std::vector<std::string> hex(const std::vector<tavo::FrameBytes> &frames)
{
    std::vector<std::string> out;
    for (const auto &f : frames)
        out.push_back(tavo::hex_bytes(f.data(), f.size()));
    return out;
}

// A virtual camera at address 1 on a pseudo-terminal linked into a scratch
// directory, with its JSON Lines log.
class BenchTool : public ::testing::Test {
protected:
    // Starts the camera and reads its first two lines before any test body runs: the terminal's
    // path, then a line that need only be non-empty. A failed ASSERT here skips the body, but
    // TearDown still runs and ends the process.
    void SetUp() override
    {
        port_ = scratch_ / "camera";
        log_ = scratch_ / "camera.jsonl";
        camera_ = std::make_unique<testproc::Background>(tool({"camera", "--link", port_, "--log", log_}));
        pty_ = camera_->read_line();
        ASSERT_EQ(pty_.rfind("/dev/pts/", 0), 0u) << "first line is the terminal: " << pty_;
        ASSERT_FALSE(camera_->read_line().empty());
        // readlink() adds no terminating zero; the zeroed buffer and the one byte held back supply
        // it.
        char target[256] = {};
        ASSERT_GT(readlink(port_.c_str(), target, sizeof target - 1), 0);
        EXPECT_EQ(pty_, target);
    }

    // Only a test that never reached stop_camera() still has a camera here. SIGKILL is enough
    // then, since nobody reads its log or final state any more.
    void TearDown() override
    {
        if (camera_)
            camera_->stop(SIGKILL);
    }

    // Ends the camera the way a person does and returns its log.
    std::vector<nlohmann::json> stop_camera()
    {
        // The log is read after the process has been stopped, so no line can still be on its way.
        // Dropping camera_ keeps TearDown from stopping it a second time, which also means a test
        // can call this only once.
        const testproc::Result r = camera_->stop(SIGINT);
        camera_.reset();
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_NE(r.out.find("final state"), std::string::npos) << r.out;
        camera_out_ = r.out;
        return testproc::read_camera_log(log_);
    }

    // An invalid frame is reported but its bytes are still returned, so the comparison that
    // follows shows where in the sequence it stood.
    std::vector<std::string> logged_frames(const std::vector<nlohmann::json> &log)
    {
        std::vector<std::string> out;
        for (const auto &l : log) {
            EXPECT_TRUE(l.at("valid").get<bool>()) << l.dump();
            out.push_back(l.at("bytes").get<std::string>());
        }
        return out;
    }

    // Members are destroyed in reverse order, so camera_ goes before the directory that holds its
    // link and log.
    testproc::ScratchDir scratch_;
    std::string port_, log_, pty_, camera_out_;
    std::unique_ptr<testproc::Background> camera_;
};

TEST_F(BenchTool, ScriptReachesTheCameraAsTheProtocolSays)
{
    // The full-line comment, the trailing comment and the blank line must all yield no request.
    // Neither does "speed 90" yield a frame: it shows only as the last byte, 6, of the drive
    // frames after it.
    const std::string script = "# a tour\n"
                               "speed 90\n"
                               "move left\n"
                               "move down-right\n"
                               "stop\n"
                               "zoom in\n"
                               "iris close   # comment after a request\n"
                               "\n"
                               "preset save 9\n"
                               "preset go 9\n"
                               "scan 6\n"
                               "menu open\n"
                               "move up\n"
                               "move down-left\n"
                               "move up-left\n"
                               "menu close\n"
                               "move-bits 0x400\n"
                               "control-bits 0x250\n"
                               "move right --for 50ms\n";
    // "-" makes the tool read the script from its standard input, which is fed from the second
    // argument here.
    const testproc::Result r = testproc::run(tool({"run", "--port", port_, "--address", "1", "-"}), script);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("ptz_preset_move(9) = 9"), std::string::npos) << r.out;
    // Saving a preset returns -1 although its frame goes out, as the 0x1D frame below shows. The
    // run must therefore still end with status 0: a result of -1 alone is no failure.
    EXPECT_NE(r.out.find("ptz_preset_input(9) = -1"), std::string::npos) << r.out;
    // The tool has exited, but its last bytes may still wait in the terminal. The camera gets time
    // to read and log them before SIGINT ends it.
    usleep(200000);

    // The two frames that halt the drive. They open the full stop sequence and also precede a move
    // to a preset, hence a name of their own.
    const std::vector<tavo::FrameBytes> halt = {make_frame(1, 0x13, 0, 0), make_frame(1, 0x14, 0, 0)};
    const std::vector<tavo::FrameBytes> stop = {halt[0], halt[1], make_frame(1, 0x24, 4, 0), make_frame(1, 0x25, 4, 0),
                                                make_frame(1, 0x23, 5, 0)};
    // "move left" is one frame, direction 2. "move down-right" is two, right (3) and then down
    // (0), because outside the menu each axis is driven by its own frame.
    std::vector<tavo::FrameBytes> want = {make_frame(1, 0x18, 2, 6), make_frame(1, 0x18, 3, 6),
                                          make_frame(1, 0x18, 0, 6)};
    want.insert(want.end(), stop.begin(), stop.end());
    // From "zoom in" to the drive of the last "move right". "preset go 9" takes five frames: the
    // halt pair, 0x0B, 0x0C, then 0x11 with 9. While the menu is open each move is a single 0x28
    // frame, diagonals included, and no drive frame appears. The control bits 0x250 hold three
    // bits and give three frames: 0x24, 0x25 and 0x23.
    for (const auto &f : {make_frame(1, 0x24, 1, 0), make_frame(1, 0x23, 2, 0), make_frame(1, 0x1D, 0, 9), halt[0],
                          halt[1], make_frame(1, 0x0B, 10, 0), make_frame(1, 0x0C, 10, 0), make_frame(1, 0x11, 0, 9),
                          make_frame(1, 0x11, 1, 6), make_frame(1, 0x28, 4, 0), make_frame(1, 0x28, 2, 0),
                          make_frame(1, 0x28, 255, 0), make_frame(1, 0x28, 6, 0), make_frame(1, 0x28, 5, 17),
                          make_frame(1, 0x11, 1, 255), make_frame(1, 0x24, 1, 0), make_frame(1, 0x25, 0, 0),
                          make_frame(1, 0x23, 3, 0), make_frame(1, 0x18, 3, 6)})
        want.push_back(f);
    // The 50 ms of the last move run out and the tool sends the stop sequence. It comes once:
    // nothing is left driving when the script ends, so no second stop follows. That makes 3 + 5 +
    // 19 + 5 = 32 frames in all.
    want.insert(want.end(), stop.begin(), stop.end());

    const auto log = stop_camera();
    EXPECT_EQ(logged_frames(log), hex(want));
    for (const auto &l : log) {
        EXPECT_EQ(l.at("address").get<int>(), 1);
        EXPECT_TRUE(l.at("t_ms").is_number());
        EXPECT_TRUE(l.at("time").is_string());
        // Pins the number of fields in a log line, so adding or dropping one in the camera's log
        // has to be matched here.
        EXPECT_EQ(l.size(), 8u) << l.dump();
    }
    EXPECT_NE(camera_out_.find("presets: 9="), std::string::npos) << camera_out_;
    EXPECT_NE(camera_out_.find("menu:   closed, last key down-left"), std::string::npos) << camera_out_;
}

TEST_F(BenchTool, SendTakesRequestsAsWordsOrQuoted)
{
    // Three requests in two spellings: "speed" "10" and "zoom" "out" as separate words, and the
    // timed move as a single argument that the tool must split itself.
    const testproc::Result r =
        testproc::run(tool({"send", "--port", port_, "--address", "1", "speed", "10", "move up --for 10ms", "zoom", "out"}));
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("ptz_set_speed(10) = 0"), std::string::npos) << r.out;
    usleep(200000);
    // Twelve frames are due: the upward drive with speed byte 1, five for the stop after 10 ms,
    // the zoom, and five for the stop at the end.
    const auto log = stop_camera();
    // The zoom was left driving: the end of the requests stops it.
    EXPECT_EQ(logged_frames(log),
              hex({make_frame(1, 0x18, 1, 1), make_frame(1, 0x13, 0, 0), make_frame(1, 0x14, 0, 0),
                   make_frame(1, 0x24, 4, 0), make_frame(1, 0x25, 4, 0), make_frame(1, 0x23, 5, 0),
                   make_frame(1, 0x24, 0, 0), make_frame(1, 0x13, 0, 0), make_frame(1, 0x14, 0, 0),
                   make_frame(1, 0x24, 4, 0), make_frame(1, 0x25, 4, 0), make_frame(1, 0x23, 5, 0)}));
}

TEST_F(BenchTool, PortIsGivenBackAfterSend)
{
    ASSERT_EQ(testproc::run(tool({"send", "--port", port_, "--address", "1", "stop"})).status, 0);
    // The camera still holds its side open, so an exclusive hold left behind
    // would lock every later host out.
    const int fd = open(port_.c_str(), O_RDWR | O_NOCTTY);
    // An exclusive mark left on the terminal makes this open fail with EBUSY, but not for a
    // privileged process. The query below therefore asks for the mark itself, so that the test
    // also tells something when run as root.
    ASSERT_GE(fd, 0);
#ifndef TAVO_TESTS_EMULATED
    // qemu-arm in user mode does not pass this query on to the kernel; the
    // native suite asks it.
    int exclusive = -1;
    ASSERT_EQ(ioctl(fd, TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 0);
#endif
    // A flock belongs to the open file it was taken on, so this one conflicts with any hold left
    // through another open of the port.
    EXPECT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
    // Closing drops the lock just taken. Without it the second send would find the port held and
    // end with status 2.
    close(fd);
    ASSERT_EQ(testproc::run(tool({"send", "--port", port_, "--address", "1", "stop"})).status, 0);
}

TEST_F(BenchTool, FramesForAnotherAddressAreIgnored)
{
    // A scan is left running when the requests end, so nothing follows it.
    ASSERT_EQ(testproc::run(tool({"send", "--port", port_, "--address", "2", "move", "left", "scan", "3"})).status, 0);
    // Time for the camera to log both frames; they are written down even though they are not for
    // it.
    usleep(200000);
    const auto log = stop_camera();
    // An ASSERT, because the two lines below index the log.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].at("address").get<int>(), 2);
    EXPECT_EQ(log[1].at("address").get<int>(), 2);
    // Logged but not obeyed: the final state must show neither the pan nor the scan that the two
    // frames asked for.
    EXPECT_NE(camera_out_.find("for address 2, ignored"), std::string::npos) << camera_out_;
    EXPECT_NE(camera_out_.find("pan:    stopped"), std::string::npos) << camera_out_;
    EXPECT_NE(camera_out_.find("scan:   none"), std::string::npos) << camera_out_;
}

// One faulty command line, without the tool and module in front, and a piece of the message it
// must draw on stderr.
struct BadInput {
    std::vector<std::string> args;
    const char *says;
};

TEST_F(BenchTool, BadInputIsOneLineExitTwoAndNothingSent)
{
    const std::string not_tty = scratch_ / "plain";
    std::ofstream(not_tty) << "x";
    // Several cases guard more than the message. "stop" before "scan 7" is a good request ahead of
    // a bad one, and must not be sent either. The negative addresses must be read as values, not
    // as options. /dev/null is a character device yet no terminal, and the scratch directory
    // exists but cannot be read as a script.
    const BadInput cases[] = {
        {{"send", "--port", port_, "--address", "1", "jump"}, "unknown request"},
        {{"send", "--port", port_, "--address", "1", "move", "sideways"}, "unknown word \"sideways\""},
        {{"send", "--port", port_, "--address", "1", "speed", "101"}, "101 is not in 0..100"},
        {{"send", "--port", port_, "--address", "1", "speed", "-1"}, "-1 is not in 0..100"},
        {{"send", "--port", port_, "--address", "1", "stop", "scan", "7"}, "7 is not in 0..6"},
        {{"send", "--port", port_, "--address", "0", "stop"}, "address"},
        {{"send", "--port", port_, "--address", "129", "stop"}, "address"},
        {{"send", "--port", port_, "--address", "-255", "preset", "go", "2", "scan", "3"}, "address -255 is not in 1..128"},
        {{"send", "--port", port_, "--address", "-1", "stop"}, "address -1 is not in 1..128"},
        {{"joystick", "--port", port_, "--address", "-1"}, "address -1 is not in 1..128"},
        {{"send", "--port", scratch_ / "missing", "--address", "1", "stop"}, "No such file"},
        {{"send", "--port", not_tty, "--address", "1", "stop"}, "not a terminal"},
        {{"send", "--port", "/dev/null", "--address", "1", "stop"}, "not a terminal"},
        {{"send", "--port", port_, "--address", "1"}, "no request"},
        {{"run", "--port", port_, "--address", "1", scratch_ / "no-script"}, "cannot read"},
        {{"run", "--port", port_, "--address", "1", scratch_.path()}, "Is a directory"},
        {{"camera", "--address", "300"}, "address"},
        {{"camera", "--link", not_tty}, "not a symbolic link"},
        {{"camera", "--port", scratch_ / "missing"}, "No such file"},
        {{"camera", "--port", not_tty}, "not a terminal"},
        {{"camera", "--port", port_, "--link", scratch_ / "link"}, "excludes"},
    };
    for (const BadInput &c : cases) {
        std::vector<std::string> argv = {kTool, "--module", kModule};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const testproc::Result r = testproc::run(argv);
        EXPECT_EQ(r.status, 2) << c.args.back() << ": " << r.err;
        // Exactly one newline: the message alone, with no usage text after it.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "") << "nothing done";
    }
    // A script in a regular file is checked whole first (a stream is made
    // line by line: host_session_test.cpp).
    const std::string script = scratch_ / "script.txt";
    std::ofstream(script) << "stop\nfly\n";
    const testproc::Result bad_script = testproc::run(tool({"run", "--port", port_, "--address", "1", script}));
    EXPECT_EQ(bad_script.status, 2);
    EXPECT_NE(bad_script.err.find("line 2"), std::string::npos) << bad_script.err;
    EXPECT_EQ(bad_script.out, "");
    // Through the shell's redirection "-" is a regular file as well, so it must be checked whole
    // like a named script. The command is one unquoted string, so none of the paths may contain a
    // blank.
    const testproc::Result redirected = testproc::run({"/bin/sh", "-c", kTool + " --module " + kModule + " run --port " +
                                                                           port_ + " --address 1 - < " + script});
    EXPECT_EQ(redirected.status, 2);
    EXPECT_NE(redirected.err.find("line 2"), std::string::npos) << redirected.err;
    // One camera has listened through all the cases, so a single look at its log covers them all.
    // The pause lets a frame sent by mistake arrive first.
    usleep(100000);
    EXPECT_TRUE(stop_camera().empty()) << "a bad script sends none of its requests";
}

TEST_F(BenchTool, PortHeldByAnotherProcessIsRefused)
{
    const int held = open(port_.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(held, 0);
    // Only the lock is taken, not the terminal's exclusive mark, so the tool can open the port and
    // must refuse it because of the lock.
    ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
    const testproc::Result r = testproc::run(tool({"send", "--port", port_, "--address", "1", "stop"}));
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("held by another process"), std::string::npos) << r.err;
    close(held);
    usleep(100000);
    EXPECT_TRUE(stop_camera().empty());
}

// camera --port: the virtual camera on a port that is already there, as on a
// recorder's camera bus. A pseudo-terminal pair stands in: the camera takes
// the terminal side, the module writes into the other end as a recorder's
// UART would.
TEST(CameraOnAPort, TakesThePortHearsTheModuleAndGivesThePortBack)
{
    testproc::ScratchDir scratch;
    int wire = -1, port = -1;
    char name[128] = {};
    // The test keeps its own descriptor on the terminal side, to read the settings both while the
    // camera runs and after it has gone.
    ASSERT_EQ(openpty(&wire, &port, name, nullptr, nullptr), 0);
    // The port as the camera finds it, far from the module's settings.
    termios before{};
    // The settings must differ from the module's, or the comparison at the end would pass even if
    // the camera restored nothing. The values in force are kept in before for it.
    ASSERT_TRUE(testproc::set_far_from_module(port, before));

    const std::string log = scratch / "camera.jsonl";
    testproc::Background camera(tool({"camera", "--port", name, "--address", "3", "--log", log}));
    const std::string banner = camera.read_line();
    EXPECT_NE(banner.find(std::string("address 3 on ") + name + ", 9600 baud, 8 data bits"), std::string::npos)
        << banner;
    // Both opening lines are read before the port is looked at, so that the camera has had its
    // chance to set it up.
    ASSERT_FALSE(camera.read_line().empty()) << "column header";

    // While it listens the port has the module's settings, raw, and is held.
    termios held{};
    ASSERT_EQ(tcgetattr(port, &held), 0);
    EXPECT_EQ(cfgetispeed(&held), static_cast<speed_t>(B9600));
    EXPECT_EQ(held.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(held.c_cflag & (PARENB | CSTOPB), 0u);
    // With line editing on, frames would wait for a newline; echo would send them back up the
    // wire, and signal characters could swallow bytes of a frame.
    EXPECT_EQ(held.c_lflag & (ICANON | ECHO | ISIG), 0u);
    const testproc::Result second = testproc::run(tool({"send", "--port", name, "--address", "3", "stop"}));
    EXPECT_EQ(second.status, 2);
    EXPECT_NE(second.err.find("held by another process"), std::string::npos) << second.err;

    // The recorder: the module bound to the far end of the wire.
    std::string error;
    const auto module = tavo::LoadedModule::open(kModule, error);
    ASSERT_NE(module, nullptr) << error;
    const tavo::ModuleApi &api = module->api();
    ASSERT_EQ(api.set_address(wire, 3), 0);
    // Follows the module's binding for the prediction. The same host serves all the calls, in the
    // order they are made, since what a request sends depends on what came before it.
    tavo::HostState host;
    host.fd = wire;
    host.address = 3;
    std::vector<tavo::FrameBytes> want;
    // Makes the real call and appends the frames predicted for it. Nothing checks that c and entry
    // name the same entry point, so each pair below must be kept matched by hand.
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
    // None for the speed, two for the diagonal move, five for the stop, five for the preset and
    // one for the zoom, 13 in all. The camera's summary below is compared with this number as
    // text, so a change to the calls must change both.
    ASSERT_EQ(want.size(), 13u);
    usleep(300000);

    const testproc::Result r = camera.stop(SIGINT);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("13 valid frames, 0 for other addresses, 0 bytes skipped"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("final state"), std::string::npos) << r.out;
    std::vector<std::string> heard;
    for (const auto &l : testproc::read_camera_log(log))
        heard.push_back(l.at("bytes").get<std::string>());
    EXPECT_EQ(heard, hex(want));

    // Given back: the settings as found, and no hold left.
    termios after{};
    // Read through the descriptor opened before the camera started. Speed and all four flag words
    // are compared; the control characters are not.
    ASSERT_EQ(tcgetattr(port, &after), 0);
    EXPECT_EQ(cfgetispeed(&after), cfgetispeed(&before));
    EXPECT_EQ(after.c_cflag, before.c_cflag);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    EXPECT_EQ(flock(port, LOCK_EX | LOCK_NB), 0);
#ifndef TAVO_TESTS_EMULATED
    // The port is already open here, so an exclusive mark left behind would not show in any call
    // above; it has to be asked for.
    int exclusive = -1;
    ASSERT_EQ(ioctl(port, TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 0);
#endif
    close(port);
    close(wire);
}

TEST(BenchToolAlone, MissingModuleOrSymbolIsOneLineExitTwo)
{
    testproc::Result r = testproc::run({kTool, "--module", "/nonexistent/libtavo_cctv.so", "info"});
    EXPECT_EQ(r.status, 2);
    // The whole of stderr is compared, so the program's prefix and the single newline are part of
    // what is fixed.
    EXPECT_EQ(r.err, "tavo-ptz: module not found: /nonexistent/libtavo_cctv.so\n");

    // A real shared object that is not the module: libc has none of its entry points.
    r = testproc::run({kTool, "--module", TAVO_NOT_A_MODULE, "info"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("lacks entry point ptz_get_module_info"), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
}

TEST(BenchToolAlone, InfoSpellsOutTheLineSettings)
{
    const testproc::Result r = testproc::run({kTool, "--module", kModule, "info"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Each piece is looked for on its own, so the order of the lines is left open, but the spacing
    // inside a piece is not.
    for (const char *want : {"name:     P/T/Z Module", "version:  1.00", "protocol: TAVO-CCTV",
                             "line:     9600 baud, 8 data bits", " 0: 13", " 1: 48", "17: 1"})
        EXPECT_NE(r.out.find(want), std::string::npos) << want << "\n" << r.out;
}

TEST(BenchToolAlone, EverySubcommandHasHelp)
{
    for (const char *sub : {"info", "send", "run", "camera", "demo"}) {
        // No --module is passed: help must not need the path of the module under test.
        const testproc::Result r = testproc::run({kTool, sub, "--help"});
        EXPECT_EQ(r.status, 0) << sub;
        EXPECT_NE(r.out.find("Usage"), std::string::npos) << sub << r.out;
    }
    // The help names the bits each request sends.
    const testproc::Result send = testproc::run({kTool, "send", "--help"});
    // Cuts out the help line of one request. The blank after the name keeps "move down" from
    // matching "move down-left". A name that is not found gives an empty string, in which the
    // search for the bits fails, so a missing line fails the test too.
    const auto line_with = [&](const std::string &name) {
        const size_t at = send.out.find("  " + name + " ");
        return at == std::string::npos ? std::string() : send.out.substr(at, send.out.find('\n', at) - at);
    };
    EXPECT_NE(line_with("move down-left").find("ptz_set_move(0x0009)"), std::string::npos) << send.out;
    EXPECT_NE(line_with("iris open").find("ptz_set_control(0x0200)"), std::string::npos) << send.out;
    EXPECT_NE(line_with("focus far").find("ptz_set_control(0x0080)"), std::string::npos) << send.out;
}

} // namespace
