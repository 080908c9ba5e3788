// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
#include "ptz/pad/pads.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <sys/timerfd.h>
#include <unistd.h>

#include <linux/input-event-codes.h>

#include "ptz/base/process/exit_status.h"
#include "ptz/base/process/reporter.h"
#include "ptz/base/process/suspension.h"
#include "ptz/base/process/wait.h"
#include "ptz/input/site_file.h"
#include "ptz/session/session.h"
#include "support/host_ranges.h"

namespace tavo {
namespace pad {

std::string Slot::label() const
{
    return "pad \"" + device->name() + "\" (" + device->path() + ", camera " + std::to_string(address) + ")";
}

namespace {

// The pad tables of the map file, or the one pad of the default layout,
// each with its camera address (--address where the file gives none).
Expected<std::vector<Slot>> pad_slots(const PadOptions &options, int address)
{
    PadMap map;
    if (options.map_path.empty()) {
        map.pads.push_back(PadEntry{{}, std::nullopt, gamepad_layout(), 0, ""});
    } else {
        auto loaded = load_pad_map(options.map_path);
        if (!loaded)
            return loaded.refusal();
        map = *loaded;
    }
    std::vector<Slot> slots;
    for (size_t i = 0; i < map.pads.size(); ++i) {
        Slot s;
        s.entry = map.pads[i];
        const std::string where =
            options.map_path + ": line " + std::to_string(s.entry.line) + ": pad[" + std::to_string(i + 1) + "]";
        if (!s.entry.camera.empty()) {
            const SiteCamera *named = options.site != nullptr ? options.site->camera_named(s.entry.camera) : nullptr;
            if (named == nullptr)
                return Refusal{Refused::Unknown, where + ".address: \"" + s.entry.camera + "\" is " +
                                                     (options.site != nullptr ? "no camera of the site file"
                                                                              : "a camera's name, and no --site is given")};
            s.entry.address = named->address;
        }
        s.address = s.entry.address.value_or(address);
        if (s.address == 0)
            return Refusal{Refused::Malformed, where + " names no address, and no --address is given"};
        slots.push_back(std::move(s));
    }
    return slots;
}

} // namespace

// What became of a device node offered to the pad tables.
struct Pads::Offered {
    enum Kind { Taken, NotWanted, Denied, NotHeld } kind;
    std::string why; // for Denied and NotHeld
};

Pads::Pads(std::vector<Slot> slots, DeviceSource source, std::unique_ptr<DeviceWatch> watch, int grace_timer,
           std::string only, bool hold)
    : slots_(std::move(slots)), source_(std::move(source)), watch_(std::move(watch)),
      grace_timer_(grace_timer), only_(std::move(only)), hold_(hold)
{
}

Expected<std::unique_ptr<Pads>> Pads::take_up(const PadOptions &options, int address, bool hold, DeviceSource source)
{
    auto tables = pad_slots(options, address);
    if (!tables)
        return tables.refusal();
    auto watch = DeviceWatch::open(source.directory);
    if (!watch)
        return watch.refusal();
    const int timer = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (timer < 0)
        return Refusal{Refused::Unusable, "cannot time the pads plugged in (timerfd): " +
                                              std::generic_category().message(errno)};
    std::unique_ptr<Pads> pads(
        new Pads(std::move(*tables), std::move(source), std::move(*watch), timer, options.device, hold));
    if (auto present = pads->take_present(); !present)
        return present.refusal();
    return pads;
}

Pads::~Pads() { close(grace_timer_); }

bool Pads::any_taken() const
{
    return std::any_of(slots_.begin(), slots_.end(), [](const Slot &s) { return s.device != nullptr; });
}

bool Pads::names_path(const std::string &path) const { return only_is_path() && same_node(only_, path); }

bool Pads::in_input_directory(const std::string &path) const
{
    std::error_code error;
    const std::filesystem::path at = std::filesystem::absolute(path, error).lexically_normal();
    const std::filesystem::path parent = at.parent_path();
    return !error && (parent == source_.directory || parent.parent_path() == source_.directory);
}

// Every device present, at the start: a refusal when the one asked for, or
// every device, cannot be opened, or a pad cannot be held.
Expected<Done> Pads::take_present()
{
    std::vector<std::string> denied;
    for (const std::string &path : input_device_paths(source_.directory)) {
        const Offered o = offer(path);
        if (o.kind == Offered::NotHeld || (o.kind == Offered::Denied && names_path(path)))
            return Refusal{Refused::Unusable, o.why};
        if (o.kind == Offered::Denied)
            denied.push_back(o.why);
    }
    if (!any_taken() && !denied.empty())
        return Refusal{Refused::Unusable,
                       "no pad could be opened: " + denied[0] +
                           (denied.size() > 1 ? "; and " + std::to_string(denied.size() - 1) + " more devices alike" : "")};
    if (only_is_path() && !any_taken() && access(only_.c_str(), F_OK) == 0)
        return Refusal{Refused::Unusable, "--device " + only_ + " is no input device the tool can use"};
    // Plugging a pad in makes its node in /dev/input, which is watched: a
    // path elsewhere that is not there would be waited for in vain.
    if (only_is_path() && !any_taken() && !in_input_directory(only_)) {
        const std::string why = std::generic_category().message(ENOENT);
        return Refusal{Refused::Unusable, "--device " + only_ + ": " + why + " (a pad plugged in makes its node in " +
                                              source_.directory + ", and only a path there is waited for)"};
    }
    return Done{};
}

// A device node present, plugged in or changed: taken for the first free
// pad table it fits.
Pads::Offered Pads::offer(const std::string &path)
{
    for (const Slot &s : slots_)
        if (s.device && s.device->path() == path)
            return {Offered::Taken, ""};
    auto device = PadDevice::open(path, source_.open);
    if (!device)
        return {device.refusal().kind == Refused::Unusable ? Offered::Denied : Offered::NotWanted,
                device.refusal().text};
    PadDevice &d = **device;
    if (!only_.empty() && !(only_is_path() ? names_path(path) : d.name() == only_))
        return {Offered::NotWanted, ""};
    for (Slot &s : slots_) {
        // A table that names no device takes a pad, or the --device.
        const bool fits = s.entry.match.any() ? !only_.empty() || d.looks_like_pad() : d.matches(s.entry.match);
        if (s.device || !fits)
            continue;
        if (hold_) {
            if (auto held = d.grab(); !held)
                return {Offered::NotHeld, held.refusal().text};
        }
        s.mapper = std::make_unique<PadMapper>(d.state(), s.entry.layout);
        s.device = std::move(*device);
        say(s.label() + ": taken");
        return {Offered::Taken, ""};
    }
    return {Offered::NotWanted, ""};
}

// A node plugged in or changed, offered; what could not be done is said
// once, until the node says something else. A node the user may not open
// yet, just made or changed, gets kPermissionGrace first: udev gives a new
// node its group and mode just after the kernel makes it (as root's alone),
// and a refusal in that moment would name a fault the user does not have.
void Pads::offer_plugged(const std::string &path, bool may_wait)
{
    const Offered o = offer(path);
    if (o.kind == Offered::Denied && may_wait) {
        if (denied_.emplace(path, std::chrono::steady_clock::now() + kPermissionGrace).second)
            arm_grace_timer();
        return;
    }
    denied_.erase(path);
    const auto said = std::find_if(last_said_.begin(), last_said_.end(), [&](const auto &p) { return p.first == path; });
    if (o.kind == Offered::Taken || o.kind == Offered::NotWanted) {
        if (said != last_said_.end())
            last_said_.erase(said);
        return;
    }
    trouble_ = true;
    if (said != last_said_.end() && said->second == o.why)
        return;
    say(o.why);
    if (said != last_said_.end())
        said->second = o.why;
    else
        last_said_.emplace_back(path, o.why);
}

void Pads::arm_grace_timer()
{
    itimerspec when{};
    if (!denied_.empty()) {
        auto first = denied_.begin()->second;
        for (const auto &[path, until] : denied_)
            first = std::min(first, until);
        const auto left = std::max<int64_t>(
            1, std::chrono::duration_cast<std::chrono::nanoseconds>(first - std::chrono::steady_clock::now()).count());
        when.it_value.tv_sec = static_cast<time_t>(left / 1000000000);
        when.it_value.tv_nsec = static_cast<long>(left % 1000000000);
    }
    (void)timerfd_settime(grace_timer_, 0, &when, nullptr);
}

// The nodes whose grace has run out, offered again and, if still refused,
// said.
void Pads::grace_ran_out()
{
    uint64_t expiries = 0;
    const ssize_t emptied = ::read(grace_timer_, &expiries, sizeof expiries); // the times say what is due
    (void)emptied;
    const auto now = std::chrono::steady_clock::now();
    std::vector<std::string> due;
    for (const auto &[path, until] : denied_)
        if (until <= now)
            due.push_back(path);
    for (const std::string &path : due)
        offer_plugged(path, false);
    arm_grace_timer();
}

std::vector<pollfd> Pads::descriptors() const
{
    std::vector<pollfd> fds{{watch_->fd(), POLLIN, 0}, {grace_timer_, POLLIN, 0}};
    for (const Slot &s : slots_)
        if (s.device)
            fds.push_back({s.device->fd(), POLLIN, 0});
    return fds;
}

namespace {

bool is_ready(const std::vector<pollfd> &ready, int fd)
{
    return std::any_of(ready.begin(), ready.end(), [fd](const pollfd &p) { return p.fd == fd && p.revents != 0; });
}

} // namespace

Pads::Batch Pads::read(const std::vector<pollfd> &ready)
{
    Batch batch;
    // Pads gone first: a pad plugged in meanwhile may have the node number
    // of one unplugged.
    for (Slot &s : slots_) {
        if (!s.device || !is_ready(ready, s.device->fd()))
            continue;
        std::vector<PadEvent> events;
        const auto outcome = s.device->read([&](const PadEvent &e) { events.push_back(e); });
        if (!events.empty())
            batch.events.emplace_back(&s, std::move(events));
        if (outcome == PadDevice::Read::Done)
            continue;
        if (outcome == PadDevice::Read::Failed) {
            say(s.label() + ": " + s.device->error());
            trouble_ = true;
        }
        batch.gone.push_back(&s);
    }
    if (is_ready(ready, watch_->fd()))
        for (const std::string &path : watch_->changed())
            offer_plugged(path, true);
    if (is_ready(ready, grace_timer_))
        grace_ran_out();
    return batch;
}

void Pads::let_go(Slot &slot)
{
    slot.device.reset();
    slot.mapper.reset();
}

} // namespace pad

namespace {

// A gone pad's camera stops at once, whatever the line carries.
void pad_gone(Session &session, pad::Slot &s, int &address)
{
    const bool moving = s.mapper->camera_moving();
    if (moving) {
        if (address != s.address)
            session.make(requests::address(address = s.address));
        session.make(requests::stop());
    }
    say(s.label() + ": unplugged" + (moving ? "; its camera stopped" : ""));
}

// What each pad asks now, made on its camera; a camera button moves the
// pad to another camera.
void make_what_pads_ask(Session &session, pad::Pads &pads, int &address)
{
    for (pad::Slot &s : pads.slots()) {
        if (!s.mapper)
            continue;
        const std::vector<Request> asked = s.mapper->take(session.speed_code());
        if (!asked.empty() && address != s.address)
            session.make(requests::address(address = s.address));
        for (const Request &r : asked) {
            session.make(r);
            if (r.kind() == RequestKind::Address)
                s.address = address = r.value;
        }
    }
}

} // namespace

PadDriver::PadDriver(Session &session, pad::Pads &pads, int address)
    : session_(session), pads_(pads), address_(address), suspensions_(session.suspensions())
{
}

bool PadDriver::round()
{
    if (session_.done())
        return false;
    std::vector<pollfd> fds = pads_.descriptors();
    // While the line still carries earlier frames the requests wait, so
    // that what goes out next is the newest state, not a backlog. What was
    // held back goes out once the line is free, even if it freed since the
    // last round: then there is nothing left to wait for.
    std::optional<Clock::time_point> until;
    if (held_back_)
        until = Clock::now() + std::chrono::microseconds(std::lround(session_.line_backlog_ms() * 1000));
    if (session_.wait(fds.data(), fds.size(), until) == Woke::Stop)
        return false;
    // A suspension stopped every camera; once continued each pad counts
    // from rest again.
    if (session_.suspensions() != suspensions_) {
        suspensions_ = session_.suspensions();
        for (pad::Slot &s : pads_.slots())
            if (s.mapper)
                s.mapper->camera_stopped();
    }
    const pad::Pads::Batch batch = pads_.read(fds);
    for (const auto &[slot, events] : batch.events)
        slot->mapper->feed(events);
    for (pad::Slot *gone : batch.gone) {
        pad_gone(session_, *gone, address_);
        pads_.let_go(*gone);
    }
    held_back_ = session_.line_backlog_ms() > 0;
    if (!held_back_)
        make_what_pads_ask(session_, pads_, address_);
    return true;
}

int PadDriver::end()
{
    const int status = session_.end();
    return status == 0 && pads_.trouble() ? kExitFailed : status;
}

int run_pad(const LoadedModule &module, const SessionOptions &host, const PadOptions &options)
{
    auto taken = pad::Pads::take_up(options, host.address, true);
    if (!taken)
        return refuse(taken.refusal());
    pad::Pads &pads = **taken;
    SessionOptions bound = host;
    bound.address = pads.slots().front().address;
    auto traced = open_traced_session(module, bound, false);
    if (!traced)
        return refuse(traced.refusal());
    Session &session = *traced->session;
    if (!pads.any_taken())
        say("no pad yet: waiting for one to be plugged in (pad --list shows the devices)");
    PadDriver driver(session, pads, bound.address);
    while (driver.round()) {
    }
    return driver.end();
}

int list_pads()
{
    const std::vector<std::string> paths = pad::input_device_paths();
    if (paths.empty()) {
        std::cout << "no input devices in " << pad::kInputDirectory << std::endl;
        return 0;
    }
    int status = 0;
    for (const std::string &path : paths) {
        const auto device = pad::PadDevice::open(path);
        if (!device) {
            say(device.refusal().text);
            status = kExitFailed;
            continue;
        }
        std::cout << (*device)->describe() << std::flush;
    }
    return status;
}

namespace {

// A pad's axes, each as its layout reads it, and the buttons down.
std::string shown_state(const pad::Slot &s)
{
    const pad::PadState &st = s.mapper->state();
    std::ostringstream line;
    line << s.device->path();
    for (const auto &[code, range] : st.axes) {
        const auto setting = s.mapper->layout().axes.find(code);
        const pad::AxisSetting axis = setting != s.mapper->layout().axes.end() ? setting->second : pad::AxisSetting{};
        char value[16];
        (void)std::snprintf(value, sizeof value, "%+.2f", pad::travel(range, axis, st.axis_values.at(code)));
        line << "  " << pad::axis_name(code) << " " << value;
        if (axis.role != pad::AxisRole::None)
            line << " (" << pad::axis_role_word(axis.role) << ")";
    }
    line << "  down:";
    for (const auto &[code, down] : st.buttons)
        if (down)
            line << " " << pad::button_name(code);
    return line.str();
}

} // namespace

int show_pads(const PadOptions &options)
{
    auto taken = pad::Pads::take_up(options, kAddressLow, false);
    if (!taken)
        return refuse(taken.refusal());
    pad::Pads &pads = **taken;
    if (!pads.any_taken())
        say("no pad yet: waiting for one to be plugged in (pad --list shows the devices)");
    for (;;) {
        std::vector<pollfd> fds = pads.descriptors();
        const Woke woke = wait_for(fds.data(), fds.size(), std::nullopt);
        if (woke == Woke::Stop)
            break;
        if (woke == Woke::Suspend) {
            suspend_process();
            continue;
        }
        const pad::Pads::Batch batch = pads.read(fds);
        for (const auto &[slot, events] : batch.events)
            for (const pad::PadEvent &e : events) {
                slot->mapper->feed(e);
                if (e.type == EV_SYN && e.code == SYN_REPORT)
                    std::cout << shown_state(*slot) << std::endl;
            }
        for (pad::Slot *gone : batch.gone) {
            say(gone->label() + ": unplugged");
            pads.let_go(*gone);
        }
    }
    // Ctrl-C ends the readout as it ends the camera: with status 0.
    const int status = listener_exit_status(0);
    return status == 0 && pads.trouble() ? kExitFailed : status;
}

} // namespace tavo
