// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
// The booted guest's pads: a program that makes input devices through the
// kernel's uinput (libevdev's uinput API), moves their sticks and buttons,
// unplugs and replugs them, and runs tavo-ptz pad beside them, following a
// script of one command a line ('#' comments):
//
//   keyboard NAME                  a keyboard, which the tool must pass over
//   pad ID NAME [CODE=VALUE...]    a pad (sticks -32768..32767, triggers
//                                  0..255, a hat), its axes starting there
//   unplug ID
//   report ID CODE=VALUE...        the events, then SYN_REPORT
//   sweep ID CODE FROM TO COUNT MS COUNT reports from FROM to TO, over MS
//   flood ID CODE COUNT            COUNT reports, the axis at one end and
//                                  the other by turns, as fast as it can
//   grab-busy ID                   the pad's own EVIOCGRAB must fail: EBUSY
//   sleep MS
//   tool ARG...                    starts tavo-ptz ARG...
//   expect TEXT                    waits for "> TEXT" in the tool's trace,
//                                  after what the last expect found, and
//                                  the line of its call: the call has
//                                  returned, its frames are all written
//   wait-said TEXT                 waits for TEXT on the tool's stderr, once
//                                  more than the last wait for it found
//   signal STOP|CONT|TSTP          to the tool (TSTP: Ctrl-Z's)
//   end-tool STATUS                SIGINT, then its exit status must be STATUS
//   latency ID COUNT               the benchmark: the tool on a pseudo-
//                                  terminal of its own; COUNT pushes and
//                                  releases, each from the write to the first
//                                  byte of its drive or its stop on the line;
//                                  then its CPU time idle
//
// Anything that does not hold ends the run: "pad_feeder: FAIL line N: ...",
// status 1.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <libevdev/libevdev-uinput.h>
#include <libevdev/libevdev.h>

namespace {

using Clock = std::chrono::steady_clock;

int g_line = 0;

[[noreturn]] void fail(const std::string &why)
{
    std::printf("pad_feeder: FAIL line %d: %s\n", g_line, why.c_str());
    std::fflush(stdout);
    std::exit(1);
}

void sleep_ms(double ms) { std::this_thread::sleep_for(std::chrono::microseconds(static_cast<int64_t>(ms * 1000))); }

struct Device {
    libevdev *dev = nullptr;
    libevdev_uinput *ui = nullptr;
    ~Device()
    {
        if (ui != nullptr)
            libevdev_uinput_destroy(ui);
        libevdev_free(dev);
    }
};

void enable_abs(libevdev *d, unsigned code, int lo, int hi, int value)
{
    input_absinfo a{};
    a.minimum = lo;
    a.maximum = hi;
    a.value = value;
    libevdev_enable_event_code(d, EV_ABS, code, &a);
}

std::unique_ptr<Device> make_device(const std::string &name, bool pad, const std::map<unsigned, int> &start)
{
    auto d = std::make_unique<Device>();
    d->dev = libevdev_new();
    libevdev_set_name(d->dev, name.c_str());
    libevdev_set_id_bustype(d->dev, BUS_USB);
    libevdev_set_id_vendor(d->dev, 0x7a70);
    libevdev_set_id_product(d->dev, pad ? 0x0001 : 0x0002);
    libevdev_enable_event_type(d->dev, EV_KEY);
    if (pad) {
        const auto at = [&](unsigned code) { return start.count(code) != 0 ? start.at(code) : 0; };
        for (unsigned code : {ABS_X, ABS_Y, ABS_RX, ABS_RY})
            enable_abs(d->dev, code, -32768, 32767, at(code));
        for (unsigned code : {ABS_Z, ABS_RZ})
            enable_abs(d->dev, code, 0, 255, at(code));
        for (unsigned code : {ABS_HAT0X, ABS_HAT0Y})
            enable_abs(d->dev, code, -1, 1, at(code));
        for (unsigned code : {BTN_SOUTH, BTN_EAST, BTN_NORTH, BTN_WEST, BTN_TL, BTN_TR, BTN_TL2, BTN_TR2, BTN_SELECT,
                              BTN_START, BTN_MODE, BTN_THUMBL, BTN_THUMBR})
            libevdev_enable_event_code(d->dev, EV_KEY, code, nullptr);
    } else {
        for (unsigned code = KEY_ESC; code <= KEY_KPDOT; ++code)
            libevdev_enable_event_code(d->dev, EV_KEY, code, nullptr);
    }
    const int rc = libevdev_uinput_create_from_device(d->dev, LIBEVDEV_UINPUT_OPEN_MANAGED, &d->ui);
    if (rc != 0)
        fail("cannot make " + name + " through /dev/uinput: " + std::strerror(-rc));
    return d;
}

// CODE=VALUE, by the kernel's names.
std::pair<input_event, bool> parse_event(const std::string &word)
{
    const size_t eq = word.find('=');
    if (eq == std::string::npos)
        fail("not CODE=VALUE: " + word);
    const std::string name = word.substr(0, eq);
    input_event e{};
    e.type = name.rfind("ABS_", 0) == 0 ? EV_ABS : EV_KEY;
    const int code = libevdev_event_code_from_name(e.type, name.c_str());
    if (code < 0)
        fail("no such code: " + name);
    e.code = static_cast<uint16_t>(code);
    e.value = std::atoi(word.c_str() + eq + 1);
    return {e, true};
}

void write_event(const Device &d, unsigned type, unsigned code, int value)
{
    const int rc = libevdev_uinput_write_event(d.ui, type, code, value);
    if (rc != 0)
        fail(std::string("cannot write an event: ") + std::strerror(-rc));
}

void report(const Device &d, const std::vector<input_event> &events)
{
    for (const input_event &e : events)
        write_event(d, e.type, e.code, e.value);
    write_event(d, EV_SYN, SYN_REPORT, 0);
}

std::string read_file(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

struct Tool {
    pid_t pid = -1;
    std::string out, err; // the files its stdout and stderr go to
    size_t expected = 0;  // how far expect has read its trace
    std::map<std::string, size_t> said; // how far wait-said has found each text
};

pid_t start(const std::vector<std::string> &args, const std::string &out, const std::string &err)
{
    const pid_t pid = fork();
    if (pid == 0) {
        const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(o, STDOUT_FILENO);
        dup2(e, STDERR_FILENO);
        std::vector<char *> argv;
        for (const std::string &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

// Waits up to ten seconds for text in a file, from offset on; where it ends.
size_t wait_in(const std::string &path, const std::string &text, size_t from, pid_t alive)
{
    const auto until = Clock::now() + std::chrono::seconds(10);
    for (;;) {
        const std::string now = read_file(path);
        const size_t at = now.find(text, from);
        if (at != std::string::npos)
            return at + text.size();
        if (Clock::now() > until || (alive > 0 && waitpid(alive, nullptr, WNOHANG) == alive))
            fail("\"" + text + "\" did not come in " + path + ":\n" + now.substr(std::min(from, now.size())));
        sleep_ms(20);
    }
}

long cpu_ticks(pid_t pid)
{
    std::istringstream stat(read_file("/proc/" + std::to_string(pid) + "/stat"));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 1; stat >> field; ++i) {
        if (i == 14)
            utime = std::atol(field.c_str());
        if (i == 15)
            stime = std::atol(field.c_str());
    }
    return utime + stime;
}

// The benchmark: the tool drives camera 1 on a pseudo-terminal of this
// program's; each push is timed from just before its write to the first
// byte of the drive frame read from the line, each release to the first
// byte of the stop. Every other push goes to the other end of the stick
// and its speed band: the pushes to the same band need no speed of their
// own, the others do.
void latency(const Device &pad, int count)
{
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
        fail("no pseudo-terminal");
    const std::string line = ptsname(master);
    const int keep = open(line.c_str(), O_RDWR | O_NOCTTY); // no hang-up while the tool opens it
    Tool t;
    t.err = "/tmp/pad-bench.err";
    t.pid = start({"tavo-ptz", "pad", "--port", line, "--address", "1"}, "/tmp/pad-bench.out", t.err);
    wait_in(t.err, "camera 1): taken", 0, t.pid);
    const auto read_until = [&](uint8_t code) {
        // Frames from the line until one with this command code; the time
        // its first byte arrived.
        uint8_t frame[6];
        size_t have = 0;
        Clock::time_point first{};
        for (;;) {
            const ssize_t n = read(master, frame + have, 1);
            if (n != 1)
                fail("the line went quiet");
            if (have == 0)
                first = Clock::now();
            if (++have == 6) {
                if (frame[2] == code)
                    return first;
                have = 0;
            }
        }
    };
    const auto since = [](Clock::time_point a, Clock::time_point b) {
        return std::chrono::duration<double, std::milli>(b - a).count();
    };
    std::vector<double> pushes, new_band, releases;
    // The first round warms the tool up (its first frames, pages touched
    // once) and is not counted.
    for (int i = -1; i < count; ++i) {
        // Full right, then at a quarter of the way, a band of its own.
        const int to = (i + 4) % 4 < 2 ? 32767 : 8192;
        const auto pushed = Clock::now();
        report(pad, {{{}, EV_ABS, ABS_X, to}});
        const auto drive = read_until(0x18); // the drive
        if (i >= 0)
            (i % 2 == 0 ? new_band : pushes).push_back(since(pushed, drive));
        sleep_ms(50);
        const auto wrote = Clock::now();
        report(pad, {{{}, EV_ABS, ABS_X, 0}});
        const double released = since(wrote, read_until(0x13)); // the stop sequence's first frame
        if (i >= 0)
            releases.push_back(released);
        sleep_ms(50); // the rest of the stop sequence
        tcflush(master, TCIFLUSH);
    }
    for (std::vector<double> *ms : {&pushes, &new_band, &releases})
        std::sort(ms->begin(), ms->end());
    const long before = cpu_ticks(t.pid);
    sleep_ms(5000);
    const long idle = cpu_ticks(t.pid) - before;
    kill(t.pid, SIGINT);
    waitpid(t.pid, nullptr, 0);
    close(keep);
    close(master);
    const auto print = [](const char *what, const std::vector<double> &ms) {
        std::printf("pad latency: %zu %s: median %.2f ms, max %.2f ms, min %.2f ms\n", ms.size(), what,
                    ms[ms.size() / 2], ms.back(), ms.front());
    };
    print("pushes in the band the module has, push to the first byte of the drive", pushes);
    print("pushes to another band (a speed first), push to the first byte of the drive", new_band);
    print("releases, release to the first byte of the stop", releases);
    std::printf("pad idle: %ld clock ticks of CPU in 5 s (%ld a second)\n", idle, sysconf(_SC_CLK_TCK));
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: pad_feeder SCRIPT\n");
        return 2;
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::ifstream script(argv[1]);
    if (!script)
        fail(std::string("cannot read ") + argv[1]);
    std::map<std::string, std::unique_ptr<Device>> devices;
    std::vector<std::unique_ptr<Device>> keyboards;
    Tool tool;
    int runs = 0;
    const auto device = [&](const std::string &id) -> Device & {
        if (devices.count(id) == 0 || !devices[id])
            fail("no pad " + id);
        return *devices[id];
    };
    for (std::string text; std::getline(script, text);) {
        ++g_line;
        const std::string line = text.substr(0, text.find('#'));
        std::istringstream in(line);
        std::string verb;
        if (!(in >> verb))
            continue;
        std::vector<std::string> w;
        for (std::string word; in >> word;)
            w.push_back(word);
        const auto rest = [&]() {
            std::string r = line.substr(line.find(verb) + verb.size());
            r.erase(0, r.find_first_not_of(' '));
            r.erase(r.find_last_not_of(' ') + 1);
            return r;
        };
        if (verb == "keyboard") {
            keyboards.push_back(make_device(rest(), false, {}));
        } else if (verb == "pad" && w.size() >= 2) {
            std::string name;
            std::map<unsigned, int> start;
            for (size_t i = 1; i < w.size(); ++i) {
                if (w[i].find('=') != std::string::npos) {
                    const auto e = parse_event(w[i]).first;
                    start[e.code] = e.value;
                } else {
                    name += (name.empty() ? "" : " ") + w[i];
                }
            }
            devices[w[0]] = make_device(name, true, start);
        } else if (verb == "unplug" && w.size() == 1) {
            device(w[0]);
            devices[w[0]].reset();
        } else if (verb == "report" && w.size() >= 2) {
            std::vector<input_event> events;
            for (size_t i = 1; i < w.size(); ++i)
                events.push_back(parse_event(w[i]).first);
            report(device(w[0]), events);
        } else if (verb == "sweep" && w.size() == 6) {
            const auto e = parse_event(w[1] + "=0").first;
            const int from = std::atoi(w[2].c_str()), to = std::atoi(w[3].c_str()), n = std::atoi(w[4].c_str());
            const double each = std::atof(w[5].c_str()) / n;
            const auto began = Clock::now();
            for (int i = 1; i <= n; ++i) {
                report(device(w[0]), {{{}, e.type, e.code, from + static_cast<int>((static_cast<int64_t>(to) - from) * i / n)}});
                std::this_thread::sleep_until(began + std::chrono::microseconds(static_cast<int64_t>(each * 1000 * i)));
            }
        } else if (verb == "flood" && w.size() == 3) {
            const auto e = parse_event(w[1] + "=0").first;
            for (int i = 0, n = std::atoi(w[2].c_str()); i < n; ++i)
                report(device(w[0]), {{{}, e.type, e.code, i % 2 == 0 ? 32767 : -32768}});
        } else if (verb == "grab-busy" && w.size() == 1) {
            const char *node = libevdev_uinput_get_devnode(device(w[0]).ui);
            const int fd = open(node, O_RDONLY | O_NONBLOCK);
            if (fd < 0)
                fail(std::string("cannot open ") + node + ": " + std::strerror(errno));
            const int rc = ioctl(fd, EVIOCGRAB, 1);
            const int e = errno;
            if (rc == 0)
                ioctl(fd, EVIOCGRAB, 0);
            close(fd);
            if (rc == 0 || e != EBUSY)
                fail(std::string("EVIOCGRAB on ") + node + " while the tool holds it: " +
                     (rc == 0 ? "it took" : std::strerror(e)) + ", not EBUSY");
            std::printf("pad_feeder: EVIOCGRAB on %s: %s, as it must\n", node, std::strerror(e));
        } else if (verb == "sleep" && w.size() == 1) {
            sleep_ms(std::atof(w[0].c_str()));
        } else if (verb == "tool" && !w.empty()) {
            ++runs;
            std::vector<std::string> args{"tavo-ptz"};
            args.insert(args.end(), w.begin(), w.end());
            tool = Tool{};
            tool.out = "/tmp/pad-tool-" + std::to_string(runs) + ".out";
            tool.err = "/tmp/pad-tool-" + std::to_string(runs) + ".err";
            tool.pid = start(args, tool.out, tool.err);
            std::printf("pad_feeder: run %d: %s\n", runs, rest().c_str());
        } else if (verb == "expect" && !w.empty()) {
            tool.expected = wait_in(tool.out, "> " + rest() + "\n", tool.expected, tool.pid);
            // A signal that follows must not land inside the call, between
            // the bytes of a frame.
            tool.expected = wait_in(tool.out, "\n", tool.expected, tool.pid);
        } else if (verb == "wait-said" && !w.empty()) {
            tool.said[rest()] = wait_in(tool.err, rest(), tool.said[rest()], tool.pid);
        } else if (verb == "signal" && w.size() == 1 && (w[0] == "STOP" || w[0] == "CONT" || w[0] == "TSTP")) {
            kill(tool.pid, w[0] == "STOP" ? SIGSTOP : w[0] == "CONT" ? SIGCONT : SIGTSTP);
        } else if (verb == "end-tool" && w.size() == 1) {
            kill(tool.pid, SIGINT);
            int status = 0;
            waitpid(tool.pid, &status, 0);
            const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            std::printf("pad_feeder: run %d ended with %d\n", runs, code);
            if (code != std::atoi(w[0].c_str()))
                fail("the tool ended with " + std::to_string(code) + ", not " + w[0] + "; it said:\n" +
                     read_file(tool.err) + "its trace:\n" + read_file(tool.out));
        } else if (verb == "latency" && w.size() == 2) {
            latency(device(w[0]), std::atoi(w[1].c_str()));
        } else {
            fail("cannot read \"" + text + "\"");
        }
    }
    std::printf("pad_feeder: done\n");
    return 0;
}
