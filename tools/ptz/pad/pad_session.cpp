#include "ptz/pad/pad_session.h"

#include <cmath>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <unistd.h>
#include <vector>

#include <linux/input-event-codes.h>

#include "ptz/host/host_session.h"
#include "ptz/process/reporter.h"
#include "ptz/process/signals.h"
#include "ptz/pad/map_file.h"
#include "ptz/pad/pad_device.h"

namespace tavo {
namespace {

using pad::PadDevice;
using pad::PadMapper;

// A pad table and the device it holds now, if any.
struct Slot {
    pad::PadEntry entry;
    int address = 0;
    std::unique_ptr<PadDevice> device;
    std::unique_ptr<PadMapper> mapper;
    std::string label() const
    {
        return "pad \"" + device->name() + "\" (" + device->path() + ", camera " + std::to_string(address) + ")";
    }
};

// The pads the tool looks for, and the devices it has taken for them.
class Pads {
public:
    Pads(std::vector<Slot> slots, std::string only, bool hold)
        : slots_(std::move(slots)), only_(std::move(only)), hold_(hold)
    {
    }
    std::vector<Slot> &slots() { return slots_; }
    bool any_taken() const
    {
        for (const Slot &s : slots_)
            if (s.device)
                return true;
        return false;
    }

    // Every device present, at the start: a refusal when the one asked for,
    // or every device, cannot be opened, or a pad cannot be held.
    Expected<Done> take_present()
    {
        std::vector<std::string> denied;
        for (const std::string &path : pad::input_device_paths()) {
            const Offered o = offer(path);
            if (o.kind == Offered::NotHeld || (o.kind == Offered::Denied && names_path(path)))
                return Refusal{Refused::Unusable, o.why};
            if (o.kind == Offered::Denied)
                denied.push_back(o.why);
        }
        if (!any_taken() && !denied.empty())
            return Refusal{Refused::Unusable, "no pad could be opened: " + denied[0] +
                                                  (denied.size() > 1 ? "; and " + std::to_string(denied.size() - 1) +
                                                                           " more devices alike"
                                                                     : "")};
        if (only_is_path() && !any_taken() && access(only_.c_str(), F_OK) == 0)
            return Refusal{Refused::Unusable, "--device " + only_ + " is no input device the tool can use"};
        return Done{};
    }

    // What became of a device node offered to the pad tables.
    struct Offered {
        enum Kind { Taken, NotWanted, Denied, NotHeld } kind;
        std::string why; // for Denied and NotHeld
    };
    // A device node present, plugged in or changed: taken for the first free
    // pad table it fits.
    Offered offer(const std::string &path)
    {
        for (const Slot &s : slots_)
            if (s.device && s.device->path() == path)
                return {Offered::Taken, ""};
        auto device = PadDevice::open(path);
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
    // once, until the node says something else.
    void offer_plugged(const std::string &path, bool &trouble)
    {
        const Offered o = offer(path);
        if (o.kind == Offered::Taken || o.kind == Offered::NotWanted) {
            last_said_.erase(path);
            return;
        }
        if (last_said_[path] != o.why)
            say(o.why);
        last_said_[path] = o.why;
        trouble = true;
    }

private:
    bool only_is_path() const { return only_.find('/') != std::string::npos; }
    bool names_path(const std::string &path) const { return only_is_path() && pad::same_node(only_, path); }

    std::vector<Slot> slots_;
    std::string only_;
    bool hold_;
    std::map<std::string, std::string> last_said_;
};

// The pad tables of the map file, or the one pad of the default layout,
// each with its camera address (--address where the file gives none).
Expected<std::vector<Slot>> pad_slots(const PadOptions &options, int address)
{
    pad::PadMap map;
    if (options.map_path.empty()) {
        map.pads.push_back(pad::PadEntry{{}, std::nullopt, pad::gamepad_layout(), 0});
    } else {
        auto loaded = pad::load_pad_map(options.map_path);
        if (!loaded)
            return loaded.refusal();
        map = *loaded;
    }
    std::vector<Slot> slots;
    for (size_t i = 0; i < map.pads.size(); ++i) {
        Slot s;
        s.entry = map.pads[i];
        s.address = s.entry.address.value_or(address);
        if (s.address == 0)
            return Refusal{Refused::Malformed, options.map_path + ": line " + std::to_string(s.entry.line) + ": pad[" +
                                                   std::to_string(i + 1) +
                                                   "] names no address, and no --address is given"};
        slots.push_back(std::move(s));
    }
    return slots;
}

// Waits for input from the watch and the pads held; the slots that have
// some, in the order of slots(). False once a stop is requested.
bool wait_for_input(const pad::DeviceWatch &watch, Pads &pads, int timeout_ms, bool &plugged, std::vector<Slot *> &ready)
{
    std::vector<pollfd> fds{{watch.fd(), POLLIN, 0}};
    std::vector<Slot *> held;
    for (Slot &s : pads.slots())
        if (s.device) {
            fds.push_back({s.device->fd(), POLLIN, 0});
            held.push_back(&s);
        }
    ready.clear();
    plugged = false;
    if (poll_unless_stopped(fds.data(), fds.size(), timeout_ms) < 0)
        return !stop_requested();
    plugged = fds[0].revents != 0;
    for (size_t i = 0; i < held.size(); ++i)
        if (fds[i + 1].revents != 0)
            ready.push_back(held[i]);
    return true;
}

// The one loop of the pads, for driving and for --show: devices plugged in
// are offered to the pad tables, reports are fed to each pad's mapper, and
// after each round `after_reports` runs; a pad that is gone is handed to
// `gone` before it is let go.
void pad_loop(pad::DeviceWatch &watch, Pads &pads, bool &trouble,
              const std::function<int()> &timeout_ms, const std::function<void(Slot &, const pad::PadEvent &)> &on_event,
              const std::function<void()> &after_reports, const std::function<void(Slot &)> &gone,
              const std::function<bool()> &going = [] { return true; })
{
    bool plugged = false;
    std::vector<Slot *> ready;
    while (going() && wait_for_input(watch, pads, timeout_ms(), plugged, ready)) {
        // Pads gone first: a pad plugged in meanwhile may have the node
        // number of one unplugged.
        for (Slot *s : ready) {
            const auto read = s->device->read([&](const pad::PadEvent &e) { on_event(*s, e); });
            if (read == PadDevice::Read::Done)
                continue;
            if (read == PadDevice::Read::Failed) {
                say(s->label() + ": " + s->device->error());
                trouble = true;
            }
            gone(*s);
            s->device.reset();
            s->mapper.reset();
        }
        if (plugged)
            for (const std::string &path : watch.changed())
                pads.offer_plugged(path, trouble);
        after_reports();
    }
}

// The watch and the pads at the start: everything the arguments and the
// devices present can refuse, refused before a port is touched.
struct Start {
    std::unique_ptr<pad::DeviceWatch> watch;
    std::unique_ptr<Pads> pads;
};
Expected<Start> take_up(const PadOptions &options, int address, bool hold)
{
    auto slots = pad_slots(options, address);
    if (!slots)
        return slots.refusal();
    auto watch = pad::DeviceWatch::open();
    if (!watch)
        return watch.refusal();
    Start start{std::move(*watch), std::make_unique<Pads>(std::move(*slots), options.device, hold)};
    if (auto present = start.pads->take_present(); !present)
        return present.refusal();
    if (!start.pads->any_taken())
        say("no pad yet: waiting for one to be plugged in (pad --list shows the devices)");
    return start;
}

} // namespace

int run_pad(const HostOptions &host, const PadOptions &options, const SessionRunner &run_session)
{
    auto start = take_up(options, host.address, true);
    if (!start)
        return refuse(start.refusal());
    Pads &pads = *start->pads;
    HostOptions bound = host;
    bound.address = pads.slots().front().address;
    bool trouble = false;
    const int status = run_session(bound, [&](HostSession &session) {
        int address = bound.address;
        const auto make = [&](Slot &s, const std::vector<Request> &requests) {
            if (!requests.empty() && address != s.address) {
                session.make(request_for("address", nullptr, s.address));
                address = s.address;
            }
            for (const Request &r : requests) {
                session.make(r);
                if (r.form->call == Call::SetAddress) // a camera button: the pad's camera from now on
                    s.address = address = r.value;
            }
        };
        // A suspension stops every camera (the session's own hook); once
        // continued, each pad counts from rest again.
        const SuspendHooks suspension(nullptr, [&] {
            for (Slot &s : pads.slots())
                if (s.mapper)
                    s.mapper->camera_stopped();
        });
        bool waiting = false;
        pad_loop(
            *start->watch, pads, trouble,
            // While the line still carries earlier frames the requests wait,
            // so that what goes out next is the newest state, not a backlog.
            [&] { return waiting ? std::max(1, static_cast<int>(std::ceil(session.line_backlog_ms()))) : -1; },
            [](Slot &s, const pad::PadEvent &e) { s.mapper->feed(e); },
            [&] {
                waiting = session.line_backlog_ms() > 0;
                if (waiting)
                    return;
                for (Slot &s : pads.slots())
                    if (s.mapper)
                        make(s, s.mapper->take());
            },
            [&](Slot &s) {
                // Unplugged: its camera stops now, whatever the line carries.
                const bool moving = s.mapper->camera_moving();
                if (moving)
                    make(s, {request_for("stop")});
                say(s.label() + ": unplugged" + (moving ? "; its camera stopped" : ""));
            },
            // The session done (a call failed, the line given up on): so is the pad.
            [&] { return !session.done(); });
    });
    return status == 0 && trouble ? kExitFailed : status;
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
        const auto device = PadDevice::open(path);
        if (!device) {
            say(device.refusal().text);
            status = kExitFailed;
            continue;
        }
        std::cout << (*device)->describe() << std::flush;
    }
    return status;
}

int show_pads(const PadOptions &options)
{
    auto start = take_up(options, kAddressLow, false);
    if (!start)
        return refuse(start.refusal());
    Pads &pads = *start->pads;
    bool trouble = false;
    const auto show = [](const Slot &s) {
        const pad::PadState &st = s.mapper->state();
        std::ostringstream line;
        line << s.device->path();
        for (const auto &[code, range] : st.axes) {
            const auto setting = s.mapper->layout().axes.find(code);
            const pad::AxisSetting axis =
                setting != s.mapper->layout().axes.end() ? setting->second : pad::AxisSetting{};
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
        std::cout << line.str() << std::endl;
    };
    pad_loop(
        *start->watch, pads, trouble, [] { return -1; },
        [&](Slot &s, const pad::PadEvent &e) {
            s.mapper->feed(e);
            if (e.type == EV_SYN && e.code == SYN_REPORT)
                show(s);
        },
        [] {}, [&](const Slot &s) { say(s.label() + ": unplugged"); });
    // Ctrl-C ends the readout as it ends the camera: with status 0.
    const int status = stop_signal() == SIGINT ? 0 : exit_status_after_signal(0);
    return status == 0 && trouble ? kExitFailed : status;
}

} // namespace tavo
