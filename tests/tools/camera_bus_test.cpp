// The virtual camera as a bus of cameras: address lists, a state per camera,
// counts per address at the sniffer, the status area on a terminal, safe
// links, what the decoder shows and logs, wall-clock times, and the demo's
// camera reading the line while the host calls.
#include <chrono>
#include <cmath>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <iomanip>
#include <pty.h>
#include <regex>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "camera_log.h"
#include "process.h"
#include "ptz/camera/address_list.h"
#include "ptz/camera/virtual_camera.h"
#include "support/frame_decoder.h"

namespace {

using tavo::make_frame;

// Both paths are macros that the build has to define. tool() puts them at the head of each command
// line.
const std::string kTool = TAVO_PTZ_PATH;
const std::string kModule = TAVO_MODULE_PATH;

void pause_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// The module option goes before the caller's arguments, whose first item is the subcommand, as in
// {"camera", "--link", path}.
std::vector<std::string> tool(const std::vector<std::string> &args)
{
    std::vector<std::string> argv = {kTool, "--module", kModule};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

bool exists(const std::string &path)
{
    // lstat looks at the link itself. stat would follow it, and a link left behind to a terminal
    // that is gone would then count as absent, which is just what the link tests must notice.
    struct stat st{};
    return lstat(path.c_str(), &st) == 0;
}

std::string link_target(const std::string &path)
{
    // readlink does not end its result with a null, so the string is built from the returned
    // length. A missing path, or one that is not a symbolic link, gives "".
    char target[256] = {};
    const ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
    return n > 0 ? std::string(target, static_cast<size_t>(n)) : "";
}

size_t count(const std::string &text, const std::string &what)
{
    size_t n = 0;
    // The search resumes one character after each match, so overlapping matches count too: "aa"
    // occurs twice in "aaa".
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// Bytes onto the camera's line, the way a host's would arrive.
void put_on_line(const std::string &port, const std::vector<uint8_t> &bytes)
{
    // Opening the link leads to the camera's terminal. O_NOCTTY keeps that terminal from becoming
    // the test's controlling terminal. A failed ASSERT here leaves this helper but not the test
    // that called it.
    const int fd = open(port.c_str(), O_WRONLY | O_NOCTTY);
    ASSERT_GE(fd, 0) << port;
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(fd);
}

// A log line's field as JSON text, "" when it has none.
std::string field(const nlohmann::json &line, const char *key) { return line.contains(key) ? line.at(key).dump() : ""; }

// Joins the frames with no gap, so that one write delivers them all and the camera has to find the
// boundaries itself.
std::vector<uint8_t> frames(std::initializer_list<tavo::FrameBytes> list)
{
    std::vector<uint8_t> out;
    for (const auto &f : list)
        out.insert(out.end(), f.begin(), f.end());
    return out;
}

// A camera in the background, linked at dir/camera, logging to dir/camera.jsonl.
class CameraRun : public ::testing::Test {
protected:
    // Starts the camera and reads its first three lines in the order it prints them: terminal
    // path, banner, column header. What a test reads later therefore begins with frame lines. The
    // caller owns the process object and normally ends it with stop().
    std::unique_ptr<testproc::Background> start(const std::vector<std::string> &extra)
    {
        std::vector<std::string> args = {"camera", "--link", port(), "--log", log()};
        args.insert(args.end(), extra.begin(), extra.end());
        auto c = std::make_unique<testproc::Background>(tool(args));
        pty_ = c->read_line();
        EXPECT_EQ(pty_.rfind("/dev/pts/", 0), 0u) << pty_;
        banner_ = c->read_line();
        c->read_line(); // column header
        return c;
    }
    // The link's path, not the terminal's. It stays the same for the whole test, so cameras
    // started one after another compete for the same name.
    std::string port() const { return scratch_ / "camera"; }
    std::string log() const { return scratch_ / "camera.jsonl"; }
    testproc::ScratchDir scratch_;
    // Taken from the camera started last; another start() overwrites both.
    std::string pty_, banner_;
};

// ---- address lists

TEST(AddressList, DecimalItemsAndRangesOrAReason)
{
    struct Good {
        const char *text;
        std::vector<int> addresses;
        const char *written;
    };
    // "010" would be 8 in octal and must give 10. "5-5" is accepted with equal ends, while "8-5"
    // in the table below is refused.
    const Good good[] = {
        {"1", {1}, "1"},
        {"010", {10}, "10"}, // a label's leading zero is not octal
        {"1,2,5-8", {1, 2, 5, 6, 7, 8}, "1,2,5-8"},
        {"8, 3-4 ,128", {3, 4, 8, 128}, "3,4,8,128"},
        {"126-128", {126, 127, 128}, "126-128"},
        {"5-5", {5}, "5"}, // a range of one
    };
    for (const Good &g : good) {
        const auto list = tavo::parse_address_list(g.text);
        ASSERT_TRUE(list) << g.text << ": " << list.refusal().text;
        EXPECT_EQ(*list, g.addresses) << g.text;
        EXPECT_EQ(tavo::format_address_list(*list), g.written) << g.text;
    }
    struct Bad {
        const char *text;
        const char *reason;
    };
    // A minus sign is read as the range mark, so "-1" and "1-" fail as ranges with a missing end
    // and not as numbers. "0x10" gets a reason of its own, apart from plain text such as "x".
    const Bad bad[] = {
        {"", "no address given"},
        {"0", "address 0 is not in 1..128"},
        {"129", "address 129 is not in 1..128"},
        {"0200", "address 0200 is not in 1..128"},
        {"1,,2", "empty item"},
        {"1,", "empty item"},
        {"8-5", "runs backwards"},
        {"1,2,1", "listed twice"},
        {"1-4,3", "listed twice"},
        {"x", "address x is not a number"},
        {"0x10", "address 0x10 is not a decimal number"},
        {"+3", "address +3 is not a number"},
        {"-1", "not an address or a range"},
        {"1-", "not an address or a range"},
        {"1-2-3", "not an address or a range"},
        {"99999999999999999999", "is not in 1..128"},
    };
    for (const Bad &b : bad) {
        const auto list = tavo::parse_address_list(b.text);
        ASSERT_FALSE(list) << b.text;
        const std::string &error = list.refusal().text;
        // The reason may stand anywhere in the message, since the quoted list comes before it. The
        // next check pins that beginning.
        EXPECT_NE(error.find(b.reason), std::string::npos) << b.text << ": " << error;
        EXPECT_EQ(error.rfind(std::string("--address ") + b.text + ":", 0), 0u) << error;
    }
}

TEST(AddressList, TheToolRefusesABadListWithExitTwoAndMakesNoLink)
{
    testproc::ScratchDir scratch;
    for (const char *list : {"0", "129", "1,,2", "8-5", "2,1-3", "x", "0x10"}) {
        // Refused at once: a camera that ran instead is ended after 3 s.
        const testproc::Result r =
            testproc::run(tool({"camera", "--link", scratch / "camera", "--address", list}), "", 3000);
        EXPECT_EQ(r.status, 2) << list << ": " << r.out << r.err;
        // A single newline means the refusal is one line of text with nothing else after it.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_NE(r.err.find("--address"), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_FALSE(exists(scratch / "camera")) << list;
    }
}

// ---- a bus of cameras

class CameraBus : public CameraRun {};

TEST_F(CameraBus, EachCameraKeepsItsOwnStateAndOthersAreIgnored)
{
    auto cam = start({"--address", "1,2,5-8"});
    EXPECT_NE(banner_.find("virtual cameras at addresses 1,2,5-8,"), std::string::npos) << banner_;
    // Two cameras get a drive command with different axes, codes and directions, and the unused
    // address 3 gets a third. Any frame handled under the wrong address changes a state checked
    // below.
    put_on_line(port(), frames({make_frame(1, 0x18, 2, 3),      // camera 1: pan left, code 3
                                make_frame(2, 0x18, 1, 7),      // camera 2: tilt up, code 7
                                make_frame(3, 0x18, 3, 5),      // nobody at 3
                                make_frame(7, 0x24, 1, 0),      // camera 7: zoom in
                                make_frame(7, 0x1D, 0, 4),      // camera 7 stores preset 4
                                make_frame(2, 0x28, 4, 0)}));   // camera 2's menu opens
    pause_ms(300);
    const testproc::Result r = cam->stop(SIGINT);
    ASSERT_EQ(r.status, 0) << r.out;
    const auto state = [&](int address) {
        const std::string head = "final state of camera " + std::to_string(address) + " (";
        const size_t at = r.out.find(head);
        // The slice runs 30 characters past the start of "menu:" to take in "open" or "closed". A
        // camera without a block of its own gives "", which is the result expected for address 3.
        return at == std::string::npos ? std::string() : r.out.substr(at, r.out.find("menu:", at) + 30 - at);
    };
    EXPECT_NE(state(1).find("(1 frame):\npan:    left at speed code 3"), std::string::npos) << r.out;
    EXPECT_NE(state(1).find("tilt:   stopped"), std::string::npos) << state(1);
    EXPECT_NE(state(1).find("zoom:   stopped"), std::string::npos) << state(1);
    EXPECT_NE(state(2).find("(2 frames):\npan:    stopped"), std::string::npos) << r.out;
    EXPECT_NE(state(2).find("tilt:   up at speed code 7"), std::string::npos) << state(2);
    EXPECT_NE(state(2).find("menu:   open"), std::string::npos) << state(2);
    EXPECT_NE(state(7).find("zoom:   in"), std::string::npos) << r.out;
    EXPECT_NE(state(7).find("presets: 4=(0.0, 0.0)"), std::string::npos) << state(7);
    EXPECT_NE(state(7).find("menu:   closed"), std::string::npos) << state(7);
    EXPECT_EQ(state(3), "") << "no camera at 3";
    // Cameras that heard nothing share one summary line, so 5, 6 and 8 have no block of their own.
    EXPECT_NE(r.out.find("cameras 5,6,8: no frames, at rest"), std::string::npos) << r.out;
    // The last byte of a frame is the XOR of the five before it: 03 ^ 00 ^ 18 ^ 03 ^ 05 = 1D.
    EXPECT_NE(r.out.find("03 00 18 03 05 1D  CMD_DRIVE         for address 3, ignored"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("5 valid frames, 1 for other addresses, 0 bytes skipped\n"
                         "  address 1: 1 frame\n  address 2: 2 frames\n  address 3: 1 frame, ignored\n"
                         "  address 7: 2 frames\n"),
              std::string::npos)
        << r.out;

    std::vector<int> logged;
    for (const auto &l : testproc::read_camera_log(log()))
        logged.push_back(l.at("address").get<int>());
    EXPECT_EQ(logged, (std::vector<int>{1, 2, 3, 7, 7, 2})) << "every frame is logged, ignored ones too";
}

TEST_F(CameraBus, ALeadingZeroAddressIsDecimal)
{
    auto cam = start({"--address", "010"});
    EXPECT_NE(banner_.find("virtual camera at address 10,"), std::string::npos) << banner_;
    // The frame to 8 would be obeyed if the leading zero meant octal.
    put_on_line(port(), frames({make_frame(8, 0x18, 3, 1), make_frame(10, 0x18, 2, 1)}));
    pause_ms(200);
    const testproc::Result r = cam->stop(SIGINT);
    EXPECT_NE(r.out.find("for address 8, ignored"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("final state of camera 10 (1 frame):\npan:    left"), std::string::npos) << r.out;
}

TEST(SnifferBus, WithoutAnAddressEveryAddressIsCountedApart)
{
    testproc::ScratchDir scratch;
    // The test keeps both ends of the pseudo-terminal: it writes to wire as the host would, and
    // the sniffer opens the other end by name. Holding line as well keeps that end open however
    // the sniffer opens or closes it.
    int wire = -1, line = -1;
    char name[128] = {};
    ASSERT_EQ(openpty(&wire, &line, name, nullptr, nullptr), 0);
    testproc::Background sniff(tool({"sniff", "--port", name, "--log", scratch / "sniff.jsonl"}));
    // The banner is read before anything is written. The line starts with default settings, under
    // which bytes such as 0x13 and 0x03 act as control characters, so the frames have to wait for
    // the sniffer.
    EXPECT_NE(sniff.read_line().find("sniffing " + std::string(name) + ", 9600 baud, 8 data bits, all addresses"),
              std::string::npos);
    sniff.read_line(); // column header
    std::vector<uint8_t> bytes = frames({make_frame(1, 0x18, 2, 3), make_frame(2, 0x13, 0, 0), make_frame(2, 0x14, 0, 0)});
    // Two stray bytes between good frames: the decoder has to drop exactly these and still pick up
    // the frame for address 3 right behind them.
    bytes.insert(bytes.end(), {0xAA, 0x55});
    const auto last = make_frame(3, 0x28, 4, 0);
    bytes.insert(bytes.end(), last.begin(), last.end());
    ASSERT_EQ(write(wire, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    pause_ms(300);
    const testproc::Result r = sniff.stop(SIGINT);
    EXPECT_EQ(r.status, 0);
    // With no address given, no frame belongs to another address, so the second count is 0 and no
    // line is marked as ignored.
    EXPECT_NE(r.out.find("4 valid frames, 0 for other addresses, 2 bytes skipped\n"
                         "  address 1: 1 frame\n  address 2: 2 frames\n  address 3: 1 frame\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("final state"), std::string::npos) << "the sniffer keeps no camera state";
    close(line);
    close(wire);
}

// ---- the status area

class StatusArea : public CameraRun {};

TEST_F(StatusArea, OutputStaysPlainWhenStdoutIsNotATerminal)
{
    auto cam = start({"--address", "1,2"});
    put_on_line(port(), frames({make_frame(2, 0x18, 3, 4)}));
    pause_ms(500); // long enough for a status area to be redrawn twice
    const testproc::Result r = cam->stop(SIGINT);
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << "no escape sequences in a pipe:\n" << r.out;
    // The colon matters: status rows begin "camera 2: ", whereas the final report says "camera 2
    // (", which may appear in plain output.
    EXPECT_EQ(r.out.find("camera 2: "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("02 00 18 03 04 1D  CMD_DRIVE         drive pan right, speed code 4\n"), std::string::npos)
        << r.out;
}

// The status area needs a real terminal. tmux provides one whose screen can be read back as text,
// so these tests check what a user would see and not the escape sequences that produced it.
class StatusAreaInTmux : public CameraRun {
protected:
    testproc::Result tmux(std::vector<std::string> args)
    {
        // The -L option selects a tmux server of the test's own, apart from any server the user is
        // running.
        std::vector<std::string> argv = {"/usr/bin/tmux", "-L", socket_};
        argv.insert(argv.end(), args.begin(), args.end());
        return testproc::run(argv);
    }
    // The visible pane, one string per row from the top, so that a row's index is its place on the
    // screen.
    std::vector<std::string> screen()
    {
        std::istringstream text(tmux({"capture-pane", "-p", "-t", "camera"}).out);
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
        std::vector<std::string> rows;
        // Polls up to 50 times with 100 ms between tries, about five seconds. On a timeout it
        // returns the last screen without failing, so the caller has to check for the text itself.
        for (int i = 0; i < 50; ++i) {
            rows = screen();
            if (joined(rows).find(what) != std::string::npos)
                break;
            pause_ms(100);
        }
        return rows;
    }
    static double pan_of(const std::string &row)
    {
        // The code is optional in the pattern: "pan right (code 4) 12.5 deg" gives 12.5 and "pan
        // stopped 0.0 deg" gives 0. A row that does not match gives NAN, which makes a later
        // greater-than check fail.
        std::smatch m;
        return std::regex_search(row, m, std::regex(R"(pan [a-z]+(?: \(code \d\))? (-?[0-9.]+) deg)"))
                   ? std::stod(m[1])
                   : NAN;
    }
    // Runs after a failed ASSERT too, and takes down the server with the camera and the sleep in
    // its pane.
    void TearDown() override { tmux({"kill-server"}); }
    static constexpr int kRows = 24;
    // The process id keeps test processes that run at the same time on separate servers.
    std::string socket_ = "tavo-status-" + std::to_string(getpid());
};

TEST_F(StatusAreaInTmux, EachCameraIsShownAtTheFootOfTheScreenAndRedrawnInPlace)
{
    ASSERT_EQ(access("/usr/bin/tmux", X_OK), 0) << "scripts/setup.sh installs tmux";
    setenv("TERM", "xterm", 1);
    // The sleep after the camera keeps the pane open once the camera has ended. Without it the
    // session would close and the final report could not be captured.
    ASSERT_EQ(tmux({"new-session", "-d", "-s", "camera", "-x", "120", "-y", std::to_string(kRows),
                    kTool + " --module " + kModule + " camera --address 1,2 --link " + port() + "; sleep 30"})
                  .status,
              0);
    std::vector<std::string> rows = wait_for("camera 2: ");
    ASSERT_NE(joined(rows).find("camera 2: "), std::string::npos) << "no status area:\n" << joined(rows);
    // The size is asserted before any row is indexed: the checks below count back from the foot of
    // a screen of 24 rows, so the area sits at indexes 21 to 23.
    ASSERT_EQ(rows.size(), static_cast<size_t>(kRows)) << joined(rows);
    // Three rows at the foot: the counts, then a row per camera.
    EXPECT_EQ(rows[kRows - 3].rfind("-- ", 0), 0u) << joined(rows);
    EXPECT_EQ(rows[kRows - 2].rfind("camera 1: pan stopped 0.0 deg; tilt stopped 0.0 deg; lens still", 0), 0u)
        << joined(rows);
    EXPECT_EQ(rows[kRows - 1].rfind("camera 2: pan stopped", 0), 0u) << joined(rows);

    put_on_line(port(), frames({make_frame(2, 0x18, 3, 4), make_frame(1, 0x24, 1, 0)}));
    // This wording belongs to the status row. The frame line says "pan right, speed code 4", so it
    // cannot end the wait early.
    rows = wait_for("pan right (code 4)");
    const double first = pan_of(rows[kRows - 1]);
    // At 40 degrees a second, 600 ms is about 24 degrees of pan. Asking for more than 10 leaves
    // room for the redraw interval and a slow machine.
    pause_ms(600);
    rows = screen();
    std::string all = joined(rows);
    EXPECT_EQ(rows[kRows - 1].rfind("camera 2: pan right (code 4) ", 0), 0u) << all;
    EXPECT_NE(rows[kRows - 2].find("lens zoom in"), std::string::npos) << all;
    // The pan moves on screen between frames: 40 degrees a second at code 4.
    EXPECT_GT(pan_of(rows[kRows - 1]) - first, 10.0) << all;
    EXPECT_NE(all.find("02 00 18 03 04 1D  CMD_DRIVE         drive pan right, speed code 4"), std::string::npos) << all;

    put_on_line(port(), frames({make_frame(2, 0x13, 0, 0)}));
    rows = wait_for("camera 2: pan stopped");
    all = joined(rows);
    // A row that was printed again instead of redrawn would leave its older copy on the screen and
    // make the count 2 or more.
    EXPECT_EQ(count(all, "camera 2: "), 1u) << "redrawn in place, not scrolled:\n" << all;
    EXPECT_EQ(count(all, "(code 4)"), 0u) << all;
    // Three frames have been sent by now: the drive, the zoom and the halt.
    EXPECT_EQ(count(all, "CMD_"), 3u) << "the frame lines scroll above the area:\n" << all;

    // The key goes through the terminal, so the camera gets its SIGINT the way a user at the
    // keyboard would send it.
    tmux({"send-keys", "-t", "camera", "C-c"});
    rows = wait_for("final state of camera 2");
    all = joined(rows);
    EXPECT_NE(all.find("final state of camera 2 (2 frames):"), std::string::npos) << all;
    // The report's heading reads "camera 2 (", so a match with the colon could only be a status
    // row still on the screen.
    EXPECT_EQ(count(all, "camera 2: "), 0u) << "the area is given back on exit:\n" << all;
}

// ---- links

class Links : public CameraRun {};

TEST_F(Links, AnythingAlreadyAtThePathIsRefused)
{
    // A live camera's link: a second camera must not take it over.
    auto first = start({});
    ASSERT_EQ(link_target(port()), pty_);
    const std::string dangling = scratch_ / "dangling", plain = scratch_ / "plain", dir = scratch_ / "dir";
    // A link whose target does not exist. It still occupies the path, and a check that followed
    // links would take the path for free.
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
        // The time limit ends a camera that wrongly accepted the path and went on running.
        const testproc::Result r = testproc::run(tool({"camera", "--link", c.path}), "", 3000);
        EXPECT_EQ(r.status, 2) << c.path << "\n" << r.out << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(r.out, "") << "no terminal offered";
    }
    // The refused start must not have removed or replaced the link before giving up. The frame
    // sent next shows that the first camera's line still works as well.
    EXPECT_EQ(link_target(port()), pty_) << "the first camera's link is untouched";
    EXPECT_EQ(link_target(dangling), "/dev/pts/no-such-terminal");
    // And the first camera still hears its line.
    put_on_line(port(), frames({make_frame(1, 0x28, 4, 0)}));
    pause_ms(200);
    const testproc::Result r = first->stop(SIGINT);
    EXPECT_NE(r.out.find("menu open"), std::string::npos) << r.out;
    EXPECT_FALSE(exists(port()));
}

TEST_F(Links, TheCameraRemovesItsOwnLinkHoweverItEnds)
{
    struct Ending {
        int signal;
        int status;
    };
    // SIGINT is the normal way to stop and exits with 0. The other two report 128 plus the signal
    // number, 143 for SIGTERM and 129 for SIGHUP. Each round reuses the same path, so a link left
    // behind would also block the next start.
    for (const Ending e : {Ending{SIGINT, 0}, Ending{SIGTERM, 128 + SIGTERM}, Ending{SIGHUP, 128 + SIGHUP}}) {
        auto cam = start({});
        ASSERT_EQ(link_target(port()), pty_);
        const testproc::Result r = cam->stop(e.signal);
        EXPECT_EQ(r.status, e.status) << strsignal(e.signal) << "\n" << r.out;
        EXPECT_NE(r.out.find("final state"), std::string::npos) << r.out;
        EXPECT_FALSE(exists(port())) << "link left behind after " << strsignal(e.signal);
    }
}

TEST_F(Links, ALinkRepointedMeanwhileIsNotTheCamerasToRemove)
{
    auto cam = start({});
    const std::string other = scratch_ / "other";
    ASSERT_EQ(symlink("/dev/null", other.c_str()), 0);
    // rename puts the new link in place of the camera's in one step while the camera runs. On exit
    // the camera has to notice that the link no longer leads to its own terminal and leave it
    // there.
    ASSERT_EQ(rename(other.c_str(), port().c_str()), 0);
    EXPECT_EQ(cam->stop(SIGINT).status, 0);
    EXPECT_EQ(link_target(port()), "/dev/null") << "someone else's link was removed";
}

// ---- the decoder in the output and the log

class DecoderOutput : public CameraRun {};

TEST_F(DecoderOutput, UnknownCommandsAndDataOutsideTheProtocolAreFramesWithANote)
{
    auto cam = start({});
    // Each frame has a correct checksum, so each one is framed and logged as valid; what is wrong
    // lies in the command code or the data. No address is passed, and the camera answers at 1.
    put_on_line(port(), frames({make_frame(1, 0x99, 0, 0),   // 01 00 99 00 00 98
                                make_frame(1, 0x18, 2, 0),   // drive at speed code 0
                                make_frame(1, 0x18, 3, 9),   // drive at speed code 9
                                make_frame(1, 0x11, 1, 16),  // scan 16
                                make_frame(1, 0x11, 2, 2),   // run with data 1 = 2
                                make_frame(1, 0x28, 9, 0)}));
    pause_ms(300);
    const testproc::Result r = cam->stop(SIGINT);
    EXPECT_NE(r.out.find("01 00 99 00 00 98  code 0x99         unknown command [command code 153 is not in the protocol]"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("  skipped"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("6 valid frames, 0 for other addresses, 0 bytes skipped"), std::string::npos) << r.out;
    // The note in brackets follows the usual description on the same line, and it names the data
    // byte at fault with its value.
    for (const char *flagged : {"drive pan left, speed code 0 [data 2 = 0 is outside 1..7]",
                                "drive pan right, speed code 9 [data 2 = 9 is outside 1..7]",
                                "run scan 16 [data 2 = 16 is outside 0..6 and 255]",
                                "recall a preset or run a scan [data 1 = 2 is not defined for CMD_RUN]",
                                "camera menu [data 1 = 9 is not defined for CMD_MENU]"})
        EXPECT_NE(r.out.find(std::string("  ") + flagged + "\n"), std::string::npos) << flagged << "\n" << r.out;
    EXPECT_NE(r.out.find("pan:    stopped"), std::string::npos) << "nothing outside the protocol is obeyed\n" << r.out;
    EXPECT_NE(r.out.find("scan:   none"), std::string::npos) << r.out;

    const auto logged = testproc::read_camera_log(log());
    ASSERT_EQ(logged.size(), 6u);
    EXPECT_EQ(logged[0].at("bytes"), "01 00 99 00 00 98");
    EXPECT_EQ(logged[0].at("valid"), true);
    // field() returns JSON text, so the boolean is compared as the word false. An absent key would
    // give "" and fail here.
    EXPECT_EQ(field(logged[0], "known"), "false") << logged[0].dump();
    EXPECT_EQ(logged[0].at("command"), "code 0x99");
    // The remaining five have commands the decoder knows, with data outside their range. "known"
    // is therefore left out and a note says what is wrong; a missing note would have size 0.
    for (size_t i = 1; i < logged.size(); ++i) {
        EXPECT_FALSE(logged[i].contains("known")) << logged[i].dump();
        EXPECT_GT(field(logged[i], "note").size(), 10u) << logged[i].dump();
    }
    // The quotes are part of the expected text because field() dumps the value as JSON.
    EXPECT_EQ(field(logged[3], "note"), "\"data 2 = 16 is outside 0..6 and 255\"");
}

TEST(SkippedBytes, CarryTheTimeTheirFirstByteArrived)
{
    // Fed at known times, flushed long after: the run keeps its first byte's time.
    struct Case {
        const char *what;
        std::vector<std::pair<std::vector<uint8_t>, double>> feeds;
        double skipped_at;
    };
    // In the second case the stray byte and the partial frame, 300 ms apart, form one run of three
    // bytes, and the run is stamped 1000, not 1300.
    const Case cases[] = {
        {"a partial frame alone", {{{0x01, 0x00, 0x18}, 1000}}, 1000},
        {"garbage, then a partial frame later", {{{0xAA}, 1000}, {{0x01, 0x00}, 1300}}, 1000},
        {"a partial frame across two reads", {{{0x01, 0x00}, 2000}, {{0x18, 0x02}, 2050}}, 2000},
    };
    for (const Case &c : cases) {
        tavo::FrameDecoder d;
        for (const auto &f : c.feeds)
            EXPECT_TRUE(d.feed(f.first.data(), f.first.size(), f.second).empty()) << c.what;
        // feed() holds back bytes that could still become a frame. flush() gives them up, and they
        // must come out as one skipped run.
        const auto out = d.flush();
        ASSERT_EQ(out.size(), 1u) << c.what;
        EXPECT_EQ(out[0].kind, tavo::Decoded::Skipped);
        EXPECT_EQ(out[0].t_ms, c.skipped_at) << c.what;
    }
}

TEST_F(DecoderOutput, SkippedBytesAfterAQuietGapCarryTheirArrivalTime)
{
    auto cam = start({});
    put_on_line(port(), frames({make_frame(1, 0x24, 1, 0)}));
    pause_ms(300);
    // The quiet time on both sides is longer than the camera's 100 ms limit, so the two bytes are
    // dropped before the next frame arrives and get a log line of their own.
    put_on_line(port(), {0xAA, 0x55});
    pause_ms(300);
    put_on_line(port(), frames({make_frame(1, 0x24, 4, 0)}));
    pause_ms(200);
    const testproc::Result r = cam->stop(SIGINT);
    const auto logged = testproc::read_camera_log(log());
    ASSERT_EQ(logged.size(), 3u) << r.out;
    ASSERT_EQ(logged[1].at("skipped"), 2) << logged[1].dump();
    const double before = logged[0].at("t_ms"), skipped = logged[1].at("t_ms"), after = logged[2].at("t_ms");
    // The camera drops them 100 ms after they arrive: stamped then, they
    // would look 100 ms later than they were.
    EXPECT_NEAR(skipped - before, 300, 60) << r.out;
    // A stamp taken when the bytes were dropped would make the gaps about 400 and 200 ms, both
    // outside the tolerance of 60.
    EXPECT_NEAR(after - skipped, 300, 60) << r.out;
    EXPECT_NE(r.out.find("AA 55  skipped 2 bytes"), std::string::npos) << r.out;
}

// ---- wall-clock time

TEST(WallClock, EachFrameCarriesTheUtcTimeItArrived)
{
    std::ostringstream out, log;
    const auto before = std::chrono::system_clock::now();
    // The descriptor is -1 because no line is read here; the test hands bytes to consume() with
    // times of its own choosing.
    tavo::CameraSession camera(-1, tavo::CameraOptions{}, out, &log);
    const auto parse = [](const std::string &text) {
        std::tm utc{};
        std::istringstream in(text);
        in >> std::get_time(&utc, "%Y-%m-%dT%H:%M:%S");
        EXPECT_FALSE(in.fail()) << text;
        EXPECT_EQ(text.size(), 24u) << text;
        EXPECT_EQ(text.back(), 'Z') << text;
        // The text has 24 characters, as in 2000-01-02T03:04:05.678Z: the milliseconds start at
        // index 20. timegm reads the fields as UTC, so the machine's time zone does not matter.
        return static_cast<double>(timegm(&utc)) * 1000.0 + std::stod(text.substr(20, 3));
    };
    const double start = parse(camera.wall_time(0));
    const double now_ms =
        std::chrono::duration<double, std::milli>(before.time_since_epoch()).count();
    EXPECT_NEAR(start, now_ms, 1000.0) << camera.wall_time(0);
    // The text stops at whole milliseconds, so the half in 1234.5 cannot survive. The tolerance of
    // 1 ms allows for that.
    EXPECT_NEAR(parse(camera.wall_time(1234.5)) - start, 1234.5, 1.0) << "on the same clock as t_ms";
    // A day and 61 ms on, the date has to change too, which a clock that only advanced the time of
    // day would get wrong.
    EXPECT_NEAR(parse(camera.wall_time(86400000.0 + 61.0)) - start, 86400061.0, 1.0) << "a day on";

    const auto frame = make_frame(1, 0x13, 0, 0);
    camera.consume(frame.data(), frame.size(), 2500.0);
    // Parsing the whole log as one JSON value also shows that the frame produced a single line.
    const auto line = nlohmann::json::parse(log.str());
    EXPECT_EQ(line.at("t_ms"), 2500.0);
    EXPECT_EQ(line.at("time"), camera.wall_time(2500.0));
}

// ---- the demo's camera reads while the host calls

TEST(Demo, TheTimedMoveArrivesItsHoldBeforeTheStopAndTheStateFollows)
{
    const testproc::Result r = testproc::run(tool({"demo"}));
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const size_t section = r.out.find("> move up --for 100ms\n");
    ASSERT_NE(section, std::string::npos) << r.out;
    // Limits the search to the output of this one step, up to its "ok:" line, so that drives and
    // halts from other steps of the demo are not matched.
    const std::string part = r.out.substr(section, r.out.find("  ok:", section) - section);
    const auto time_of = [&](const std::string &command) {
        std::smatch m;
        // Captures the first of the two time columns. After "01 00" the pattern takes 11
        // characters, the four remaining bytes of the frame with the spaces between them. No match
        // gives NAN, which the ASSERT below catches.
        return std::regex_search(part, m, std::regex(R"(([0-9.]+) ms +[0-9.]+ ms  01 00 [0-9A-F ]{11}  )" + command))
                   ? std::stod(m[1])
                   : NAN;
    };
    const double drive = time_of("CMD_DRIVE"), halt = time_of("CMD_HALT_2");
    ASSERT_FALSE(std::isnan(drive) || std::isnan(halt)) << part;
    const double held = halt - drive;
    // The move holds for 100 ms. If the camera read its line only after the call returned, both
    // frames would be stamped almost together and the difference would be near 0.
    EXPECT_GE(held, 95.0) << "the drive is stamped when it arrived, not after the call returned\n" << part;
    EXPECT_LT(held, 500.0) << part;

    // Recalling preset 3 put the camera where it was stored; the only tilt
    // after that is this move, up at speed code 7 (70 degrees a second)
    // from the drive frame to the tilt halt.
    std::smatch preset, tilt;
    ASSERT_TRUE(std::regex_search(r.out, preset, std::regex(R"(presets: 3=\((-?[0-9.]+), (-?[0-9.]+)\))"))) << r.out;
    ASSERT_TRUE(std::regex_search(r.out, tilt, std::regex(R"(tilt:   stopped, at (-?[0-9.]+) deg)"))) << r.out;
    // The preset is stored as (pan, tilt), so its second number is the tilt the move started from.
    const double moved = std::stod(tilt[1]) - std::stod(preset[2]);
    // The expected travel uses the measured hold and not the nominal one: 100 ms at 70 degrees a
    // second is 7.0 degrees, and a hold stretched to 120 ms is 8.4.
    EXPECT_NEAR(moved, 70.0 * held / 1000.0, 0.15) << r.out.substr(r.out.find("== camera state"));
    // A floor that does not depend on the measured hold: the shortest hold accepted above, 95 ms,
    // gives 6.65 degrees, and less the tolerance of 0.15 that is 6.5.
    EXPECT_GT(moved, 6.5);
}

} // namespace
