// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
// The pads' devices and hot-plug, and the pad session's rounds, on devices
// of the test's own: nodes in a directory of its own, watched and listed
// as /dev/input is, each opened as a pipe that carries its events, with
// what libevdev would say of it (its name, its axes, a hold someone else
// has, a read that fails). The kernel's own pads are driven on the booted
// guest (tests/target/).
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>
#include <libevdev/libevdev.h>
#include <linux/input.h>

#include "ptz/base/process/signal_rule.h"
#include "ptz/pad/pads.h"
#include "ptz/session/session.h"
#include "support/module_loader.h"
#include "tool_test_support.h"

namespace {

using namespace tooltest;
using tavo::pad::DeviceNode;
using tavo::pad::Pads;

// What libevdev would show of a device of the test's.
struct FakePad {
    std::string name, phys, uniq;
    std::map<unsigned, input_absinfo> axes;
    std::map<unsigned, int> keys; // its buttons, 1 for those down
    bool held_elsewhere = false;  // another program has it (EVIOCGRAB): EBUSY
    bool read_fails = false;      // every read: EIO
};

// The feeder's gamepad: sticks -32768..32767 with no flat, triggers 0..255.
FakePad gamepad(const std::string &name, const std::string &uniq = "")
{
    FakePad p{name, "usb-0000:00:14.0-1/input0", uniq, {}, {}};
    for (unsigned a : {ABS_X, ABS_Y})
        p.axes[a] = input_absinfo{0, -32768, 32767, 0, 0, 0};
    for (unsigned a : {ABS_Z, ABS_RZ})
        p.axes[a] = input_absinfo{0, 0, 255, 0, 0, 0};
    for (unsigned b : {BTN_SOUTH, BTN_EAST, BTN_NORTH, BTN_WEST, BTN_TL, BTN_TR, BTN_START})
        p.keys[b] = 0;
    return p;
}

FakePad keyboard()
{
    FakePad k{"Tavo Decoy Keyboard", "", "", {}, {}};
    for (unsigned key = KEY_ESC; key <= KEY_SPACE; ++key)
        k.keys[key] = 0;
    return k;
}

// One device plugged in, and the write end of the pipe the tool reads it
// from, once it has opened it.
struct Plugged {
    FakePad pad;
    int events = -1;
    ~Plugged()
    {
        if (events >= 0)
            close(events);
    }
};

class FakeNode final : public DeviceNode {
public:
    FakeNode(int fd, std::shared_ptr<Plugged> plugged) : fd_(fd), plugged_(std::move(plugged)) {}
    ~FakeNode() override { close(fd_); }
    FakeNode(const FakeNode &) = delete;
    FakeNode &operator=(const FakeNode &) = delete;
    int fd() const override { return fd_; }
    const char *name() const override { return plugged_->pad.name.c_str(); }
    const char *phys() const override { return plugged_->pad.phys.c_str(); }
    const char *uniq() const override { return plugged_->pad.uniq.c_str(); }
    bool has_event_code(unsigned type, unsigned code) const override
    {
        return type == EV_ABS ? plugged_->pad.axes.count(code) != 0 : type == EV_KEY && plugged_->pad.keys.count(code) != 0;
    }
    const input_absinfo *abs_info(unsigned code) const override
    {
        const auto a = plugged_->pad.axes.find(code);
        return a == plugged_->pad.axes.end() ? nullptr : &a->second;
    }
    int event_value(unsigned type, unsigned code) const override
    {
        if (type == EV_KEY)
            return plugged_->pad.keys.count(code) != 0 ? plugged_->pad.keys.at(code) : 0;
        return abs_info(code) != nullptr ? abs_info(code)->value : 0;
    }
    int grab() override { return plugged_->pad.held_elsewhere ? -EBUSY : 0; }
    int next_event(unsigned, input_event &event) override
    {
        if (plugged_->pad.read_fails)
            return -EIO;
        const ssize_t n = ::read(fd_, &event, sizeof event);
        if (n == static_cast<ssize_t>(sizeof event))
            return LIBEVDEV_READ_STATUS_SUCCESS;
        if (n == 0)
            return -ENODEV; // the write end is gone: unplugged
        return -EAGAIN;
    }

private:
    int fd_;
    std::shared_ptr<Plugged> plugged_;
};

// The test's input directory and its devices. A node whose mode lets others
// read it opens; one that does not is refused as the kernel refuses a user
// who is neither its owner nor in its group (the test runs as root, whom the
// kernel never refuses); a node made with no device behind it is no input
// device.
class FakeDevices {
public:
    FakeDevices() { mkdir(directory().c_str(), 0755); }
    std::string directory() const { return dir_ / "input"; }
    std::string node(const std::string &name) const { return directory() + "/" + name; }

    tavo::pad::DeviceSource source()
    {
        return {directory(), [this](const std::string &path, int &error) { return open(path, error); }};
    }
    void plug(const std::string &name, const FakePad &pad, mode_t mode = 0644)
    {
        auto p = std::make_shared<Plugged>();
        p->pad = pad;
        plugged_[node(name)] = p;
        const int made = ::open(node(name).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
        ASSERT_GE(made, 0) << node(name);
        close(made);
        ASSERT_EQ(chmod(node(name).c_str(), mode), 0);
    }
    void set_mode(const std::string &name, mode_t mode) { ASSERT_EQ(chmod(node(name).c_str(), mode), 0); }
    void unplug(const std::string &name)
    {
        const auto p = plugged_.find(node(name));
        ASSERT_NE(p, plugged_.end());
        if (p->second->events >= 0)
            close(p->second->events); // the tool reads to the end, then ENODEV
        p->second->events = -1;
        plugged_.erase(p);
        ASSERT_EQ(unlink(node(name).c_str()), 0);
    }
    // Events, then a SYN_REPORT, as the device sends them.
    void send(const std::string &name, const std::vector<input_event> &events)
    {
        const auto p = plugged_.find(node(name));
        ASSERT_NE(p, plugged_.end());
        ASSERT_GE(p->second->events, 0) << name << " was not opened";
        std::vector<input_event> report = events;
        report.push_back(input_event{{}, EV_SYN, SYN_REPORT, 0});
        const auto bytes = static_cast<ssize_t>(report.size() * sizeof(input_event));
        ASSERT_EQ(write(p->second->events, report.data(), static_cast<size_t>(bytes)), bytes);
    }
    FakePad &pad(const std::string &name) { return plugged_.at(node(name))->pad; }

private:
    std::unique_ptr<DeviceNode> open(const std::string &path, int &error)
    {
        struct stat st{};
        if (stat(path.c_str(), &st) != 0) {
            error = errno;
            return nullptr;
        }
        if ((st.st_mode & S_IROTH) == 0) {
            error = EACCES;
            return nullptr;
        }
        const auto p = plugged_.find(path);
        if (p == plugged_.end()) {
            error = -ENOTTY;
            return nullptr;
        }
        int ends[2];
        if (pipe2(ends, O_NONBLOCK | O_CLOEXEC) != 0) {
            error = errno;
            return nullptr;
        }
        if (p->second->events >= 0)
            close(p->second->events); // opened before and let go
        p->second->events = ends[1];
        return std::make_unique<FakeNode>(ends[0], p->second);
    }

    ScratchDir dir_;
    std::map<std::string, std::shared_ptr<Plugged>> plugged_;
};

input_event axis(unsigned code, int value) { return input_event{{}, EV_ABS, static_cast<uint16_t>(code), value}; }

// What the descriptors brought within a short while (the watch and the
// pipes answer at once).
Pads::Batch next_batch(Pads &pads, int timeout_ms = 200)
{
    std::vector<pollfd> fds = pads.descriptors();
    (void)poll(fds.data(), fds.size(), timeout_ms);
    return pads.read(fds);
}

// The path of the device each pad table holds, "" for none.
std::vector<std::string> held_paths(Pads &pads)
{
    std::vector<std::string> out;
    for (const tavo::pad::Slot &s : pads.slots())
        out.push_back(s.device ? s.device->path() : "");
    return out;
}

std::unique_ptr<Pads> take_up(FakeDevices &devices, const tavo::PadOptions &options = {})
{
    auto pads = Pads::take_up(options, 1, true, devices.source());
    EXPECT_TRUE(pads) << pads.refusal().text;
    return pads ? std::move(*pads) : nullptr;
}

TEST(PadDevices, AnEvent0IsTakenPresentOrPluggedIn)
{
    for (const bool present : {true, false}) {
        FakeDevices devices;
        if (present)
            devices.plug("event0", gamepad("Tavo Pad A"));
        auto pads = take_up(devices);
        ASSERT_TRUE(pads);
        if (!present) {
            EXPECT_FALSE(pads->any_taken());
            devices.plug("event0", gamepad("Tavo Pad A"));
            next_batch(*pads);
        }
        EXPECT_EQ(held_paths(*pads), std::vector<std::string>{devices.node("event0")}) << "present: " << present;
    }
}

// A node the kernel makes as root's alone, whose group and mode udev sets
// just after: taken once it may be opened, and the refusal meanwhile not
// said. One that keeps a mode the user may not open is said, once, when
// its time for permissions has run out.
TEST(PadDevices, APadWhosePermissionsAreSetAfterItsNodeAppearsIsTaken)
{
    for (const bool given : {true, false}) {
        FakeDevices devices;
        auto pads = take_up(devices);
        ASSERT_TRUE(pads);
        ::testing::internal::CaptureStderr();
        devices.plug("event4", gamepad("Tavo Pad A"), 0600);
        next_batch(*pads);
        EXPECT_FALSE(pads->any_taken());
        if (given) {
            devices.set_mode("event4", 0664);
            next_batch(*pads);
        } else {
            devices.set_mode("event4", 0640); // changed, still not the user's
            next_batch(*pads);
            const auto until = std::chrono::steady_clock::now() + tavo::pad::kPermissionGrace * 3;
            while (!pads->trouble() && std::chrono::steady_clock::now() < until)
                next_batch(*pads);
        }
        const std::string said = ::testing::internal::GetCapturedStderr();
        if (given) {
            EXPECT_EQ(held_paths(*pads), std::vector<std::string>{devices.node("event4")});
            EXPECT_EQ(said, "tavo-ptz: pad \"Tavo Pad A\" (" + devices.node("event4") + ", camera 1): taken\n");
            EXPECT_FALSE(pads->trouble());
        } else {
            EXPECT_FALSE(pads->any_taken());
            EXPECT_EQ(said, "tavo-ptz: cannot open " + devices.node("event4") +
                                ": Permission denied (input devices belong to root and the group input: add the user to "
                                "it, `usermod -aG input USER`, and log in again, or run as root)\n");
            EXPECT_TRUE(pads->trouble());
        }
    }
}

FakePad joystick()
{
    FakePad j{"Tavo Stick", "usb-0000:00:14.0-2/input0", "", {}, {}};
    for (unsigned a : {ABS_X, ABS_Y})
        j.axes[a] = input_absinfo{512, 0, 1023, 0, 0, 0};
    for (unsigned b : {BTN_TRIGGER, BTN_THUMB})
        j.keys[b] = 0;
    return j;
}

// Which device each pad table takes, among a keyboard (passed over), two
// pads alike but for their uniq and phys, and a joystick: by the map
// file's uniq, phys, name or path, or by --device (a name or a path); with
// none of these, the first that looks like a pad (a joystick too).
TEST(PadDevices, EachPadTableTakesTheDeviceItNames)
{
    struct Row {
        const char *what;
        std::string map;    // "" for none
        std::string device; // --device; "event2" is the path of that node
        std::vector<std::string> held;
        bool gamepads = true; // the two pads plugged in, beside the keyboard and the joystick
    };
    const auto map = [](const std::string &first, const std::string &second) {
        return "[[pad]]\naddress = 4\n" + first + "\n[[pad]]\naddress = 5\n" + second + "\n";
    };
    const Row rows[] = {
        {"the map's uniq, the second pad first", map("name = \"Tavo Pad\"\nuniq = \"B-0002\"", "name = \"Tavo Pad\"\nuniq = \"A-0001\""),
         "", {"event2", "event1"}},
        {"the map's phys", map("phys = \"usb-2/input0\"", "phys = \"usb-1/input0\""), "", {"event2", "event1"}},
        {"the map's name: the joystick", map("name = \"Tavo Stick\"", "name = \"No Such Pad\""), "", {"event3", ""}},
        {"the map's path", map("path = \"event2\"", "path = \"event1\""), "", {"event2", "event1"}},
        {"no map file: the first pad", "", "", {"event1"}},
        {"--device by name", "", "Tavo Stick", {"event3"}},
        {"--device by path", "", "event2", {"event2"}},
        {"no map file and no gamepad: the joystick", "", "", {"event3"}, false},
    };
    for (const Row &r : rows) {
        FakeDevices devices;
        const auto node = [&](const std::string &name) { return name.empty() ? name : devices.node(name); };
        devices.plug("event0", keyboard());
        FakePad a = gamepad("Tavo Pad", "A-0001"), b = gamepad("Tavo Pad", "B-0002");
        a.phys = "usb-1/input0";
        b.phys = "usb-2/input0";
        if (r.gamepads) {
            devices.plug("event1", a);
            devices.plug("event2", b);
        }
        devices.plug("event3", joystick());
        ScratchDir dir;
        tavo::PadOptions options;
        options.device = r.device.rfind("event", 0) == 0 ? node(r.device) : r.device;
        if (!r.map.empty()) {
            options.map_path = dir / "pads.toml";
            std::string text = r.map;
            for (const char *n : {"event1", "event2"}) // a path in the map: the test's own node
                for (size_t at; (at = text.find(std::string("\"") + n + "\"")) != std::string::npos;)
                    text.replace(at + 1, std::string(n).size(), node(n));
            std::ofstream(options.map_path) << text;
        }
        auto pads = take_up(devices, options);
        ASSERT_TRUE(pads) << r.what;
        std::vector<std::string> want;
        for (const std::string &h : r.held)
            want.push_back(node(h));
        EXPECT_EQ(held_paths(*pads), want) << r.what;
    }
}

// With no map file there is one pad table: a second pad plugged in is
// passed over, and the first keeps its camera, driving.
TEST(PadDevices, WithNoMapFileASecondPadDoesNotReplaceTheFirst)
{
    FakeDevices devices;
    devices.plug("event1", gamepad("Tavo Pad A"));
    auto pads = take_up(devices);
    ASSERT_TRUE(pads);
    devices.send("event1", {axis(ABS_X, 32767)});
    devices.plug("event2", gamepad("Tavo Pad B"));
    const Pads::Batch batch = next_batch(*pads);
    EXPECT_TRUE(batch.gone.empty());
    ASSERT_EQ(batch.events.size(), 1U);
    EXPECT_EQ(batch.events[0].first->device->path(), devices.node("event1"));
    EXPECT_EQ(held_paths(*pads), std::vector<std::string>{devices.node("event1")});
    devices.send("event1", {axis(ABS_X, 0)}); // still read
    const Pads::Batch after = next_batch(*pads);
    ASSERT_EQ(after.events.size(), 1U);
    EXPECT_EQ(after.events[0].first->device->path(), devices.node("event1"));
}

// A pad another program holds is refused when it is there at the start,
// and said when it is plugged in later, not passed over in silence.
TEST(PadDevices, APadAnotherProgramHoldsIsSaid)
{
    const std::string held = "for this tool alone: Device or resource busy (another program holds it; stop that one first)";
    FakePad busy = gamepad("Tavo Pad A");
    busy.held_elsewhere = true;
    {
        FakeDevices devices;
        devices.plug("event1", busy);
        auto pads = Pads::take_up({}, 1, true, devices.source());
        ASSERT_FALSE(pads);
        EXPECT_NE(pads.refusal().text.find(held), std::string::npos) << pads.refusal().text;
    }
    FakeDevices devices;
    auto pads = take_up(devices);
    ASSERT_TRUE(pads);
    devices.plug("event1", busy);
    ::testing::internal::CaptureStderr();
    next_batch(*pads);
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("tavo-ptz: cannot hold " + devices.node("event1") + " (\"Tavo Pad A\") " + held), std::string::npos)
        << said;
    EXPECT_FALSE(pads->any_taken());
    EXPECT_TRUE(pads->trouble());
}

// A pad unplugged is gone, and nothing more; a read that fails is gone too,
// and said, and counts as trouble.
TEST(PadDevices, AnUnpluggedPadIsGoneNotAReadFailure)
{
    for (const bool unplugged : {true, false}) {
        FakeDevices devices;
        devices.plug("event1", gamepad("Tavo Pad A"));
        auto pads = take_up(devices);
        ASSERT_TRUE(pads);
        if (unplugged)
            devices.unplug("event1");
        else {
            devices.pad("event1").read_fails = true;
            devices.send("event1", {axis(ABS_X, 0)});
        }
        ::testing::internal::CaptureStderr();
        const Pads::Batch batch = next_batch(*pads);
        const std::string said = ::testing::internal::GetCapturedStderr();
        ASSERT_EQ(batch.gone.size(), 1U) << unplugged;
        EXPECT_EQ(batch.gone[0]->device->path(), devices.node("event1"));
        EXPECT_EQ(said, unplugged ? "" : "tavo-ptz: pad \"Tavo Pad A\" (" + devices.node("event1") +
                                             ", camera 1): " + devices.node("event1") + ": Input/output error\n");
        EXPECT_EQ(pads->trouble(), !unplugged);
    }
}

// The session's log, kept for the test: the request of each call, one
// entry for the calls of one request in a row.
class KeptRequests : public tavo::SessionLog {
public:
    void heading(const std::string &) override {}
    void call(const tavo::CallRecord &c) override
    {
        if (!c.request.empty() && (made.empty() || made.back() != c.request))
            made.push_back(c.request);
    }
    void wait(std::chrono::milliseconds) override {}
    void problem(const std::string &line) override { problems += line + "\n"; }
    std::vector<std::string> made;
    std::string problems;
};

// A pad session on a port of the test's, whose line says it holds queued
// bytes (a pseudo-terminal itself always says none).
class PadRounds : public ::testing::Test {
protected:
    void SetUp() override
    {
        tavo::install_signal_rule(); // the tool's, which the calls' deadline stands on
        module_ = tavo::LoadedModule::open(kModule);
        ASSERT_TRUE(module_) << module_.refusal().text;
        ASSERT_TRUE(far_.ready());
        devices_.plug("event1", gamepad("Tavo Pad A"));
        pads_ = take_up(devices_);
        ASSERT_TRUE(pads_);
        tavo::SessionOptions options;
        options.port = far_.path;
        options.address = 1;
        options.hold.queued = [this](int) { return queued_; };
        auto session = tavo::Session::open(**module_, options, log_);
        ASSERT_TRUE(session) << session.refusal().text;
        session_ = std::move(*session);
        driver_ = std::make_unique<tavo::PadDriver>(*session_, *pads_, 1);
    }
    void TearDown() override
    {
        if (driver_)
            driver_->end();
    }
    // One round, which must not wait longer than within_ms.
    void round(int within_ms = 1000)
    {
        const auto from = std::chrono::steady_clock::now();
        EXPECT_TRUE(driver_->round());
        const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - from;
        EXPECT_LT(took.count(), within_ms) << "ms the round took";
    }
    // One round that must end by the line alone: should it wait for the
    // pad instead, the pad's report of ABS_X at x, 3 s on, ends it, and the
    // round is too late.
    void round_by_the_line(int within_ms, int x)
    {
        std::promise<void> returned;
        std::thread late([this, x, waited = returned.get_future()] {
            if (waited.wait_for(std::chrono::seconds(3)) == std::future_status::timeout)
                devices_.send("event1", {axis(ABS_X, x)});
        });
        round(within_ms);
        returned.set_value();
        late.join();
    }

    tavo::LoadedModule::Loaded module_{tavo::Refusal{}};
    PortFarFromModule far_;
    FakeDevices devices_;
    std::unique_ptr<Pads> pads_;
    KeptRequests log_;
    int queued_ = 0;
    std::unique_ptr<tavo::Session> session_;
    std::unique_ptr<tavo::PadDriver> driver_;
};

// On a line still busy with earlier frames, what the pad asks meanwhile
// waits, and only the newest state goes out once the line is free: the
// stick thrown left, right and left again is one move left.
TEST_F(PadRounds, OnASlowLineThePadsRequestsDoNotPileUp)
{
    queued_ = 600; // at 9600 baud, 625 ms of the line
    devices_.send("event1", {axis(ABS_X, 32767)});
    round();
    EXPECT_EQ(log_.made, (std::vector<std::string>{"speed 100", "move right"}));
    queued_ = 0;
    for (const int x : {-32768, 32767, -32768}) {
        devices_.send("event1", {axis(ABS_X, x)});
        round(200);
    }
    EXPECT_EQ(log_.made, (std::vector<std::string>{"speed 100", "move right"})) << "made while the line was busy";
    // Nothing more from the pad: the round waits for the line, no longer
    // (the late report changes nothing).
    round_by_the_line(2000, -32768);
    EXPECT_EQ(log_.made, (std::vector<std::string>{"speed 100", "move right", "move left"}));
}

// What the pad asked while the line was busy goes out once the line is
// free, also when the line frees before the next round begins: the round
// then has nothing on the pad to wait for, and must not wait for it.
TEST_F(PadRounds, WhatWasHeldForTheLineGoesOutWhenItFreesBetweenRounds)
{
    queued_ = 60; // at 9600 baud, 62.5 ms of the line
    devices_.send("event1", {axis(ABS_X, 32767)});
    round();
    queued_ = 0;
    devices_.send("event1", {axis(ABS_X, -32768)});
    round(50);
    EXPECT_EQ(log_.made, (std::vector<std::string>{"speed 100", "move right"})) << "made while the line was busy";
    while (session_->line_backlog_ms() > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    round_by_the_line(1000, -32767);
    EXPECT_EQ(log_.made, (std::vector<std::string>{"speed 100", "move right", "move left"}));
}

// A pad unplugged while its camera moves: the camera stops, and the pad
// is let go (what is said of it: PadDevices above; the session's stderr is
// its own, which the test does not capture).
TEST_F(PadRounds, AnUnpluggedPadsCameraStops)
{
    devices_.send("event1", {axis(ABS_X, 32767)});
    round();
    devices_.unplug("event1");
    round();
    EXPECT_EQ(log_.made, (std::vector<std::string>{"speed 100", "move right", "stop"}));
    EXPECT_FALSE(pads_->any_taken());
    EXPECT_FALSE(pads_->trouble());
    EXPECT_EQ(driver_->end(), 0);
}

// A pad whose read fails is let go, its camera stopped, and the session's
// status is 1: silence is no success.
TEST_F(PadRounds, APadThatCouldNotBeReadFailsTheSession)
{
    devices_.send("event1", {axis(ABS_X, 32767)});
    round();
    devices_.pad("event1").read_fails = true;
    devices_.send("event1", {axis(ABS_X, 0)});
    round();
    EXPECT_EQ(log_.made, (std::vector<std::string>{"speed 100", "move right", "stop"}));
    EXPECT_TRUE(pads_->trouble());
    EXPECT_EQ(driver_->end(), 1);
}

} // namespace
