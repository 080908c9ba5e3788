// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
// The joystick in a real terminal (tmux): keys typed, frames read at the
// camera, a key held the way X repeats it.
#include <chrono>
#include <csignal>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/frame_decoder.h"
#include "tool_test_support.h"

namespace {

using namespace tooltest;
using tavo::make_frame;
using tavo::hex_bytes;

using Clock = std::chrono::steady_clock;

// The joystick on the line of a virtual camera at address 1.
class JoystickInTmux : public CameraAtOne {
protected:
    void keys(const std::vector<std::string> &k) { ASSERT_TRUE(tmux_.keys("joystick", k)); }
    std::string screen() { return tmux_.screen("joystick"); }
    Tmux tmux_{"joystick"};
};

// A key held the way X repeats it: the first repeat after 660 ms, then 25 a
// second.
using HeldKey = JoystickInTmux;

TEST_F(JoystickInTmux, KeysDriveTheCameraAndQuittingStops)
{
    ASSERT_TRUE(start_joystick(tmux_, port()));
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

    const std::vector<std::string> stop = stop_frames(1);
    std::vector<std::string> want;
    const auto add = [&](const tavo::FrameBytes &f) { want.push_back(hex_bytes(f)); };
    const auto add_stop = [&] { want.insert(want.end(), stop.begin(), stop.end()); };
    add(make_frame(1, 0x18, 3, 3)); // right at code 3
    add_stop();                      // key no longer repeated
    add(make_frame(1, 0x18, 2, 4)); // End: down-left at code 4
    add(make_frame(1, 0x18, 0, 4));
    add_stop();
    add(make_frame(1, 0x24, 1, 0)); // z: zoom in
    add_stop();                      // released: lens stop is the full stop
    add(make_frame(1, 0x1D, 0, 3)); // s 3: store preset 3
    want.insert(want.end(), stop.begin(), stop.begin() + 2); // 3: recall preset 3
    for (const auto &f : {make_frame(1, 0x0B, 10, 0), make_frame(1, 0x0C, 10, 0), make_frame(1, 0x11, 0, 3)})
        add(f);
    add(make_frame(1, 0x28, 4, 0)); // m: menu open
    add(make_frame(1, 0x28, 3, 0)); // Down: menu key and release
    add(make_frame(1, 0x28, 255, 0));
    add(make_frame(1, 0x28, 6, 0)); // End: down-left menu key
    add(make_frame(1, 0x28, 5, 17)); // m: menu close
    add(make_frame(1, 0x18, 2, 4)); // Left
    add_stop();                      // q: quitting always stops
    EXPECT_EQ(valid_frames(camera_log()), want);
}

// A drive still held when the menu opens, or when a preset is recalled
// during a zoom, is stopped first: the arrows then steer the menu, and a
// recall halts pan and tilt but not the lens.
TEST_F(JoystickInTmux, MenuAndRecallStopWhatIsHeld)
{
    ASSERT_TRUE(start_joystick(tmux_, port()));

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
    keys({"Left"});
    pause_ms(100);
    keys({"5"});
    pause_ms(200);
    keys({"q"});
    pause_ms(500);

    const std::vector<std::string> stop = stop_frames(1);
    std::vector<std::string> want;
    const auto add = [&](const tavo::FrameBytes &f) { want.push_back(hex_bytes(f)); };
    const auto add_stop = [&] { want.insert(want.end(), stop.begin(), stop.end()); };
    add(make_frame(1, 0x18, 3, 3)); // Right
    add_stop();                      // m: the move ends before the menu opens
    add(make_frame(1, 0x28, 4, 0));
    add(make_frame(1, 0x28, 5, 17)); // m: menu close
    add(make_frame(1, 0x24, 1, 0));  // z: zoom in, held
    add_stop();                      // 4: the zoom ends before the recall
    want.insert(want.end(), stop.begin(), stop.begin() + 2);
    for (const auto &f : {make_frame(1, 0x0B, 10, 0), make_frame(1, 0x0C, 10, 0), make_frame(1, 0x11, 0, 4)})
        add(f);
    add(make_frame(1, 0x18, 2, 3)); // Left, held
    want.insert(want.end(), stop.begin(), stop.begin() + 2); // 5: the recall halts it, no stop before
    for (const auto &f : {make_frame(1, 0x0B, 10, 0), make_frame(1, 0x0C, 10, 0), make_frame(1, 0x11, 0, 5)})
        add(f);
    add_stop(); // q
    EXPECT_EQ(valid_frames(camera_log()), want);
}

// Speed keys stop at the ends of 0..100, however often they are pressed.
TEST_F(JoystickInTmux, SpeedKeysStopAtTheEndsOfTheirRange)
{
    ASSERT_TRUE(start_joystick(tmux_, port()));
    struct Case {
        std::vector<std::string> keys; // then m, which shows they were all taken
        const char *shown;
    };
    const Case cases[] = {
        {{"+", "+", "+", "+", "+", "+", "m"}, "speed 100  (band 91-100, speed code 7)"},
        {{"-", "-", "-", "-", "-", "-", "-", "-", "-", "-", "-", "m"}, "speed 0  (band 0-10, speed code 1)"},
    };
    for (const Case &c : cases) {
        const std::string menu = screen().find("menu  open") != std::string::npos ? "menu  closed" : "menu  open";
        keys(c.keys);
        const std::string shown = tmux_.wait_for("joystick", menu);
        EXPECT_NE(shown.find(menu), std::string::npos) << shown;
        EXPECT_NE(shown.find(c.shown), std::string::npos) << shown;
    }
    keys({"q"});
}

// Each move and lens key drives its own request, at speed code 3 (speed
// 50); space stops it.
TEST_F(JoystickInTmux, EachMoveAndLensKeyDrivesItsRequest)
{
    struct Key {
        const char *key; // as tmux names it
        std::vector<const char *> frames;
    };
    const Key table[] = {
        {"Left", {"01 00 18 02 03 18"}},
        {"Right", {"01 00 18 03 03 19"}},
        {"Up", {"01 00 18 01 03 1B"}},
        {"Down", {"01 00 18 00 03 1A"}},
        {"Home", {"01 00 18 02 03 18", "01 00 18 01 03 1B"}}, // up-left
        {"PPage", {"01 00 18 03 03 19", "01 00 18 01 03 1B"}}, // up-right
        {"End", {"01 00 18 02 03 18", "01 00 18 00 03 1A"}}, // down-left
        {"NPage", {"01 00 18 03 03 19", "01 00 18 00 03 1A"}}, // down-right
        {"z", {"01 00 24 01 00 24"}},
        {"x", {"01 00 24 00 00 25"}},
        {"n", {"01 00 25 00 00 24"}},
        {"f", {"01 00 25 01 00 25"}},
        {"o", {"01 00 23 03 00 21"}},
        {"c", {"01 00 23 02 00 20"}},
    };
    ASSERT_TRUE(start_joystick(tmux_, port()));
    std::vector<std::string> typed;
    const std::vector<std::string> stop = stop_frames(1);
    std::vector<std::string> want;
    for (const Key &k : table) {
        typed.insert(typed.end(), {k.key, "Space"});
        want.insert(want.end(), k.frames.begin(), k.frames.end());
        want.insert(want.end(), stop.begin(), stop.end());
    }
    typed.push_back("q");
    keys(typed);
    pause_ms(500);
    want.insert(want.end(), stop.begin(), stop.end()); // q
    EXPECT_EQ(valid_frames(camera_log()), want);
}

// Every digit key recalls its own preset, 0 and 9 included; s then a digit
// stores that preset.
TEST_F(JoystickInTmux, EachDigitKeyRecallsItsPresetAndSThenADigitStoresIt)
{
    ASSERT_TRUE(start_joystick(tmux_, port()));
    keys({"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "s", "0", "s", "9", "q"});
    pause_ms(500);

    const std::vector<std::string> stop = stop_frames(1);
    std::vector<std::string> want;
    for (int preset = 0; preset <= 9; ++preset) {
        want.insert(want.end(), stop.begin(), stop.begin() + 2); // the recall halts pan and tilt
        for (const auto &f : {make_frame(1, 0x0B, 10, 0), make_frame(1, 0x0C, 10, 0), make_frame(1, 0x11, 0, preset)})
            want.push_back(hex_bytes(f));
    }
    want.push_back(hex_bytes(make_frame(1, 0x1D, 0, 0))); // s 0
    want.push_back(hex_bytes(make_frame(1, 0x1D, 0, 9))); // s 9
    want.insert(want.end(), stop.begin(), stop.end());    // q
    EXPECT_EQ(valid_frames(camera_log()), want);
}

// A new key counts as pressed, not repeating, whatever the key before it
// did: it is held for the press's release time, not the repeat's.
TEST_F(HeldKey, ANewKeyIsPressedNotRepeatingWhateverCameBefore)
{
    ASSERT_TRUE(tmux_.start("joystick", 110, 40,
                            kTool + " --module " + kModule + " joystick --port " + port() +
                                " --address 1 --release 5000 --repeat-release 1000; sleep 30"));
    ASSERT_NE(tmux_.wait_for("joystick", "speed 50").find("speed 50"), std::string::npos) << screen();
    keys({"Right", "Right"});
    EXPECT_NE(tmux_.wait_for("joystick", "held  move right  (repeating)").find("held  move right  (repeating)"),
              std::string::npos)
        << screen();
    keys({"Left"});
    EXPECT_NE(tmux_.wait_for("joystick", "held  move left  (pressed)").find("held  move left  (pressed)"),
              std::string::npos)
        << screen();
    keys({"q"});
}

TEST_F(HeldKey, AKeyHeldPastTheFirstRepeatDelayDrivesOnce)
{
    ASSERT_TRUE(start_joystick(tmux_, port()));
    EXPECT_NE(screen().find("release  800 ms after a press, 300 ms after a repeat"), std::string::npos) << screen();

    const auto pressed = Clock::now();
    keys({"Right"});
    std::this_thread::sleep_until(pressed + std::chrono::milliseconds(660));
    for (int i = 0; i < 25; ++i) {
        keys({"Right"});
        std::this_thread::sleep_until(pressed + std::chrono::milliseconds(660 + 40 * (i + 1)));
    }
    const double held_ms = std::chrono::duration<double, std::milli>(Clock::now() - pressed).count();
    pause_ms(1200); // released: the stop comes within about a second
    keys({"q"});
    pause_ms(500);

    const auto log = camera_log();
    std::vector<std::string> want = {hex_bytes(make_frame(1, 0x18, 3, 3))}; // one drive, no drive-stop-drive
    for (int twice = 0; twice < 2; ++twice)                                   // released, then q
        for (const std::string &f : stop_frames(1))
            want.push_back(f);
    ASSERT_EQ(logged_bytes(log), want);
    const double stopped_after = log[1].at("t_ms").get<double>() - log[0].at("t_ms").get<double>();
    EXPECT_GT(stopped_after, held_ms - 100);
    EXPECT_LT(stopped_after, held_ms + 1000);
}

} // namespace

namespace {

// The joystick's process: the child of the shell in the tmux pane.
pid_t joystick_pid(const Tmux &tmux)
{
    const Result pane = tmux.run({"display-message", "-p", "-t", "joystick", "#{pane_pid}"});
    const std::string shell = pane.out.substr(0, pane.out.find('\n'));
    std::ifstream children("/proc/" + shell + "/task/" + shell + "/children");
    pid_t pid = -1;
    children >> pid;
    return pid;
}

TEST_F(JoystickInTmux, CtrlZStopsTheCameraAndGivesTheTerminalBackContinuedItRedraws)
{
    ASSERT_TRUE(start_joystick(tmux_, port()));
    const pid_t pid = joystick_pid(tmux_);
    ASSERT_GT(pid, 0);
    keys({"Left"});
    pause_ms(100);
    keys({"C-z"}); // the key held: the drive is stopped before the tool stops
    ASSERT_TRUE(reaches_state(pid, 'T')) << screen();
    pause_ms(200);
    const std::vector<std::string> stop = stop_frames(1);
    std::vector<std::string> want = {hex_bytes(make_frame(1, 0x18, 2, 3))};
    want.insert(want.end(), stop.begin(), stop.end());
    EXPECT_EQ(valid_frames(read_camera_log(log())), want);
    EXPECT_EQ(screen().find("tavo-ptz joystick"), std::string::npos) << "the terminal was not given back\n" << screen();

    kill(pid, SIGCONT);
    EXPECT_NE(tmux_.wait_for("joystick", "continued after SIGTSTP").find("speed 50"), std::string::npos)
        << "not redrawn\n" << screen();
    // Past the release time, the key that was held is not stopped again.
    pause_ms(1200);
    EXPECT_EQ(valid_frames(read_camera_log(log())), want);
    keys({"q"});
    pause_ms(500);
    want.insert(want.end(), stop.begin(), stop.end()); // q: quitting stops; nothing was driving since
    EXPECT_EQ(valid_frames(camera_log()), want);
}

} // namespace

namespace {

// What `stty -a > path` wrote once the joystick had ended (up to five seconds).
std::string terminal_settings(const std::string &path)
{
    for (int i = 0; i < 50 && !exists(path); ++i)
        pause_ms(100);
    pause_ms(100); // the shell may still be writing it
    std::stringstream settings;
    settings << std::ifstream(path).rdbuf();
    return settings.str();
}

// A lens key pressed while a move key is held ends the move first; q gives
// the terminal back as the user had it, lines and echo.
TEST_F(JoystickInTmux, ALensKeyStopsAHeldMoveAndQuittingGivesTheTerminalBack)
{
    const std::string stty = scratch_ / "stty";
    ASSERT_TRUE(tmux_.start("joystick", 110, 40,
                            kTool + " --module " + kModule + " joystick --port " + port() + " --address 1; stty -a > " +
                                stty + "; sleep 30"));
    ASSERT_NE(tmux_.wait_for("joystick", "speed 50").find("speed 50"), std::string::npos) << screen();
    keys({"Right"});
    pause_ms(100); // well inside the release time: the key is still held
    keys({"z"});
    pause_ms(100);
    keys({"q"});
    const std::string settings = terminal_settings(stty);
    EXPECT_NE(settings.find(" icanon"), std::string::npos) << settings;
    EXPECT_NE(settings.find(" echo "), std::string::npos) << settings;
    // The screen given back, the session's trace is printed on the terminal.
    const std::string after = screen();
    EXPECT_EQ(after.find("tavo-ptz joystick  "), std::string::npos) << after;
    EXPECT_NE(after.find("move right: ptz_set_move(0x0002) = 1\nstop: ptz_set_move(0x0000) = 1\n"
                         "zoom in: ptz_set_control(0x0010) = 1\nstop: ptz_set_move(0x0000) = 1\n"),
              std::string::npos)
        << after;

    const std::vector<std::string> stop = stop_frames(1);
    std::vector<std::string> want = {hex_bytes(make_frame(1, 0x18, 3, 3))}; // Right
    want.insert(want.end(), stop.begin(), stop.end());                    // z: the move ends first
    want.push_back(hex_bytes(make_frame(1, 0x24, 1, 0)));                  // zoom in
    want.insert(want.end(), stop.begin(), stop.end());                    // q
    EXPECT_EQ(valid_frames(camera_log()), want);
}

// In a window too small for it, each line is cut at the right edge and the
// lines below the window are not drawn: nothing wraps onto the next line.
TEST_F(JoystickInTmux, ASmallWindowClipsEachLineAtItsEdge)
{
    ASSERT_TRUE(tmux_.start("joystick", 20, 5,
                            kTool + " --module " + kModule + " joystick --port " + port() + " --address 1; sleep 30"));
    ASSERT_NE(tmux_.wait_for("joystick", "speed 50").find("speed 50"), std::string::npos) << screen();
    keys({"Right"});
    pause_ms(200);
    const std::string want = ("tavo-ptz joystick  " + port()).substr(0, 20) + "\n\nspeed 50  (band 31-5\nmenu  closed\n" +
                             "held  move right  (p\n";
    EXPECT_EQ(screen(), want);
    keys({"q"});
}

// A crash with the screen up (here the module's, on a recall): the last
// resort gives the user's terminal back as the user had it, and the port as
// it was found, each its own settings.
TEST(JoystickTerminal, ACrashGivesTheTerminalItsOwnSettingsAndThePortItsOwn)
{
    PortFarFromModule far;
    ASSERT_TRUE(far.ready());
    ScratchDir dir;
    const std::string stty = dir / "stty";
    Tmux tmux("joystick-crash");
    ASSERT_TRUE(tmux.start("joystick", 110, 40,
                           kTool + " --module " + TAVO_WRONG_MODULE_PATH + " joystick --port " + far.path +
                               " --address 1; stty -a > " + stty + "; sleep 30"));
    ASSERT_NE(tmux.wait_for("joystick", "speed 50").find("speed 50"), std::string::npos) << tmux.screen("joystick");
    ASSERT_TRUE(tmux.keys("joystick", {"1"})); // recall preset 1: the wrong module's crash
    const std::string settings = terminal_settings(stty);
    // The port was found at 19200 baud, 7 data bits with parity; the terminal
    // was not.
    EXPECT_NE(settings.find(" icanon"), std::string::npos) << settings;
    EXPECT_NE(settings.find(" cs8"), std::string::npos) << settings;
    EXPECT_NE(settings.find("-parenb"), std::string::npos) << settings;
    EXPECT_EQ(settings.find("19200"), std::string::npos) << settings;
    EXPECT_NE(tmux.screen("joystick").find("tavo-ptz: ended by SIGSEGV"), std::string::npos) << tmux.screen("joystick");
    EXPECT_TRUE(far.as_found());
}

// Ctrl-S is a key to the joystick, not the terminal's flow control: the
// screen goes on, and a held key's drive still ends once it is let go.
TEST_F(JoystickInTmux, CtrlSStopsNeitherTheScreenNorTheStop)
{
    ASSERT_TRUE(start_joystick(tmux_, port()));
    keys({"C-s"});
    pause_ms(100);
    keys({"Left"});
    pause_ms(1500); // past the release time
    std::vector<std::string> want = {hex_bytes(make_frame(1, 0x18, 2, 3))};
    const std::vector<std::string> stop = stop_frames(1);
    want.insert(want.end(), stop.begin(), stop.end());
    EXPECT_EQ(valid_frames(read_camera_log(log())), want) << screen();
    keys({"C-q", "q"});
    pause_ms(500);
    want.insert(want.end(), stop.begin(), stop.end()); // q
    EXPECT_EQ(valid_frames(camera_log()), want);
}

// The joystick started in tmux with COMMAND_LINE (its stderr to a file), run
// to its end: its exit status and what it said, or -1 and why it did not end.
struct Ended
{
    int code = -1;
    std::string said;
};
Ended run_to_its_end(const std::string &name, const std::string &command_line)
{
    ScratchDir dir;
    const std::string err = dir / "err", status = dir / "status";
    Tmux tmux(name);
    Ended ended;
    const auto started = tmux.start("joystick", 80, 24,
                                    command_line + " 2>" + err + "; echo $? >" + status + ".new; mv " + status +
                                        ".new " + status + "; sleep 30");
    if (!started) {
        ended.said = started.message();
        return ended;
    }
    for (int i = 0; i < 100 && !exists(status); ++i)
        pause_ms(50);
    if (!exists(status)) {
        ended.said = "no exit status after 5 s; the screen:\n" + tmux.screen("joystick");
        return ended;
    }
    std::ifstream(status) >> ended.code;
    std::stringstream said;
    said << std::ifstream(err).rdbuf();
    ended.said = said.str();
    return ended;
}

// A terminal curses cannot describe, or one that can neither place the
// cursor nor send the arrows (dumb): refused before the port is touched.
TEST(JoystickTerminal, ATerminalThatCannotHoldTheScreenIsRefusedBeforeThePort)
{
    const std::pair<const char *, const char *> terms[] = {
        {"nosuchterm-xyz", "curses has no description of it"},
        {"dumb", "it cannot place the cursor or send the arrow keys"},
    };
    for (const auto &[term, why] : terms) {
        PortFarFromModule far;
        ASSERT_TRUE(far.ready());
        const Ended ended = run_to_its_end("joystick-term", std::string("TERM=") + term + " " + kTool + " --module " +
                                                                kModule + " joystick --port " + far.path + " --address 1");
        EXPECT_EQ(ended.code, 2) << ended.said;
        EXPECT_EQ(count_lines(ended.said), 1) << ended.said;
        EXPECT_NE(ended.said.find(std::string("tavo-ptz: joystick: cannot use the terminal \"") + term + "\": " + why),
                  std::string::npos)
            << ended.said;
        EXPECT_TRUE(far.as_found()) << term;
    }
}

// A screen drawn into a file is no screen: refused before the port, with
// keys from a terminal all the same.
TEST(JoystickTerminal, AStandardOutputThatIsNoTerminalIsRefused)
{
    PortFarFromModule far;
    ASSERT_TRUE(far.ready());
    ScratchDir dir;
    const Ended ended = run_to_its_end("joystick-out", kTool + " --module " + kModule + " joystick --port " +
                                                           far.path + " --address 1 >" + (dir / "screen"));
    EXPECT_EQ(ended.code, 2) << ended.said;
    EXPECT_NE(ended.said.find("standard output is not a terminal"), std::string::npos) << ended.said;
    EXPECT_TRUE(far.as_found());
}

} // namespace
