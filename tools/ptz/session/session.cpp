// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
#include "ptz/session/session.h"

#include <cmath>
#include <iostream>
#include <sstream>

#include "ptz/base/process/last_resort.h"
#include "ptz/base/process/output.h"
#include "ptz/base/process/reporter.h"
#include "ptz/base/process/signal_rule.h"
#include "ptz/base/process/suspension.h"
#include "support/serial_line.h"

namespace tavo {
namespace {

std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

// What a call was made for, as the trace and the problems name it.
const std::string &made_for(const CallRecord &c) { return c.reason.empty() ? c.request : c.reason; }

std::string held_line_text(const CallRecord &c)
{
    return "the line took nothing for " + std::to_string(std::lround(c.blocked_ms)) + " ms (its output held?)";
}

std::string camera_list(const std::vector<int32_t> &cameras)
{
    std::string list;
    for (const int32_t address : cameras)
        list += (list.empty() ? "camera " : ", ") + std::to_string(address);
    return list;
}

std::string continued_after() { return "continued after " + signal_name(suspend_signal()); }

} // namespace

Expected<std::unique_ptr<Session>> Session::open(const LoadedModule &module, const SessionOptions &options,
                                                 SessionLog &log)
{
    // Before the port: without them no call is made at all.
    auto calls = ModuleCalls::open(module.api());
    if (!calls)
        return calls.refusal();
    auto port = HeldPort::open(options.port, module.config(), options.hold);
    if (!port)
        return port.refusal();
    for (const std::string &warning : (*port)->warnings())
        log.problem(warning);
    std::unique_ptr<Session> s(new Session(module, log, std::move(*calls), std::move(*port)));
    if (options.address != 0 && s->call(Call::SetAddress, options.address, "", kBindReason).result != 0) {
        s->ended_ = true; // nothing was sent
        return Refusal{Refused::Unusable, "the module refused address " + std::to_string(options.address)};
    }
    return s;
}

Session::Session(const LoadedModule &module, SessionLog &log, std::unique_ptr<ModuleCalls> calls,
                 std::unique_ptr<HeldPort> port)
    : log_(log), calls_(std::move(calls)), port_(std::move(port)),
      line_settings_(describe_line_settings(module.config())), clock_(port_->character_ms())
{
    module_.fd = port_->fd();
}

Session::~Session()
{
    if (!ended_)
        end();
}

// Not output that fails: when that is known depends on how soon the writer
// gets to it, and the requests must not; it fails the run at the end.
bool Session::done() const { return stop_requested() || ended_ || line_held_ || failed_; }

bool Session::make(const Request &r, const std::string &reason)
{
    // Ctrl-Z between requests too, however fast they come.
    if (suspension_asked() && !stop_requested())
        suspend();
    if (done())
        return false;
    if (r.kind() == RequestKind::Address && module_.menu_open && r.value != module_.address)
        log_.problem(r.text + ": the menu opened on camera " + std::to_string(menu_camera_) +
                     " is still open, and the module's menu mode is for the whole line: camera " +
                     std::to_string(r.value) + " now gets menu keys (menu close first)");
    log_.heading(reason.empty() ? printable(r.text) : reason);
    run(plan(r), reason.empty() ? r.text : "", reason);
    return !done();
}

void Session::refuse(const std::string &message)
{
    refused_ = true;
    log_.problem(message);
}

void Session::run(const std::vector<Step> &steps, const std::string &request, const std::string &reason)
{
    for (size_t i = 0; i < steps.size(); ++i) {
        const Step &s = steps[i];
        switch (s.kind) {
        case Step::Kind::Call:
            if (call(*s.call, s.argument, request, reason).line_held)
                return; // the line is given up on: nothing more on it
            break;
        case Step::Kind::Wait:
            log_.wait(s.time);
            wait_step(Clock::now() + s.time, request, nullptr);
            break;
        case Step::Kind::Hold: hold(steps[i - 1], s, request); break;
        }
        if (stop_requested())
            return;
    }
}

CallRecord Session::call(Call which, int32_t argument, const std::string &request, const std::string &reason)
{
    const int32_t camera = module_.address; // before a rebinding
    const bool bound = module_.bound();
    note_cameras_for_last_resort(true);
    port_->before_call();
    CallRecord c = calls_->call(which, argument, CallLine{port_->fd(), port_->character_ms()});
    c.request = request;
    c.reason = reason;
    port_->after_call();
    const Prediction predicted = predict(c.call, c.argument, module_);
    c.frames = predicted.frames;
    last_on_wire_ = clock_.wrote(predicted.frames.size() * kFrameBytes, c.began, Clock::now(), port_->queued());
    track(c, camera, bound, predicted);
    report(c);
    return c;
}

// The stop that ends a timed move goes out after the move's time on the
// wire: counted from when the drive's first frame is on it, not from the
// call, which may have queued it behind frames still going out. A stop
// signal cuts the hold short; the stop goes out all the same, unless the
// line was given up on.
void Session::hold(const Step &drive, const Step &stop, const std::string &request)
{
    Clock::time_point until = last_on_wire_ + stop.time;
    if (wait_step(until, request, &drive) && !line_held_)
        call(*stop.call, stop.argument, request, "");
}

bool Session::wait_step(Clock::time_point until, const std::string &request, const Step *drive)
{
    while (wait_until(until) == Woke::Suspend) {
        const Clock::duration left = until - Clock::now();
        const Interrupted s = suspend_here();
        if (stop_requested())
            return true;
        const bool drive_again = drive != nullptr && s.drive_stopped;
        log_.problem(continued_after() + ": " + request + " goes on for the rest of its time" +
                     (s.stopped_any && !drive_again ? "; what was stopped for the suspension stays stopped" : ""));
        until = Clock::now() + left;
        if (drive_again && !line_held_) {
            const std::string why = continued_after() + ": " + request;
            log_.heading(printable(why));
            if (call(*drive->call, drive->argument, "", why).line_held)
                return false;
            until = last_on_wire_ + left;
        }
    }
    return true;
}

Woke Session::wait(pollfd *fds, size_t n, std::optional<Clock::time_point> until, bool front_end_suspends)
{
    for (;;) {
        const Woke woke = wait_for(fds, n, until);
        if (woke != Woke::Suspend || front_end_suspends)
            return woke;
        suspend();
    }
}

void Session::suspend()
{
    const Interrupted s = suspend_here();
    if (s.stopped_any && !stop_requested())
        log_.problem(continued_after() + ": what was stopped for the suspension stays stopped");
}

Session::Interrupted Session::suspend_here()
{
    const int32_t bound = module_.address;
    const auto it = cameras_.find(bound);
    Interrupted s;
    s.drive_stopped = it != cameras_.end() && it->second.drive;
    s.stopped_any = stop_cameras("on " + signal_name(suspend_signal()), true) > 0;
    bind_for(bound, "bind again before the suspension");
    suspend_process();
    ++suspensions_;
    return s;
}

std::vector<int32_t> Session::cameras_moving() const
{
    std::vector<int32_t> moving;
    for (const auto &[camera, motion] : cameras_)
        if (motion.needs_stop(true))
            moving.push_back(camera);
    return moving;
}

void Session::track(const CallRecord &c, int32_t camera, bool bound, const Prediction &p)
{
    // A line given up on, a failure the module reported, or an answer the
    // bench's reading does not expect: the camera may be doing anything.
    std::string doubt;
    if (c.line_held)
        doubt = held_line_text(c);
    else if (!c.module_stderr.empty())
        doubt = call_text(c) + " = " + std::to_string(c.result) + ": " + lines_of(c.module_stderr).front();
    else if (c.result != p.result) {
        doubt = call_text(c) + " = " + std::to_string(c.result) + ", where the protocol has " + std::to_string(p.result);
        log_.problem(made_for(c) + ": " + doubt + ": the camera may be doing anything");
    }
    failed_ = failed_ || !doubt.empty();
    line_held_ = line_held_ || c.line_held;
    // A camera's menu stays open until it is closed on that camera: the
    // module's menu mode is one for the whole line.
    if (c.call == Call::Menu && c.argument != 0) {
        menu_camera_ = camera;
        menus_open_.insert(camera);
    } else if (c.call == Call::Menu) {
        menus_open_.erase(camera);
    }
    // Unbound, motion is refused: frames for it stop nothing.
    if (c.call == Call::SetAddress || !bound)
        return;
    cameras_[camera].apply(p.motion, doubt);
    if (cameras_[camera].needs_stop(true))
        moved_.insert(camera);
    note_cameras_for_last_resort();
}

void Session::note_cameras_for_last_resort(bool calling)
{
    std::vector<int32_t> moving;
    for (const auto &[camera, motion] : cameras_)
        if (motion.needs_stop(true) || (calling && camera == module_.address))
            moving.push_back(camera);
    // A call that never returns may have set the camera it is for moving.
    if (calling && module_.bound() && cameras_.count(module_.address) == 0)
        moving.push_back(module_.address);
    set_last_resort_note(moving.empty() ? "" : camera_list(moving) + " may still be moving");
}

void Session::report(const CallRecord &c)
{
    log_.call(c);
    const std::string said = made_for(c) + ": " + call_text(c) + " = " + std::to_string(c.result) + ": ";
    // What the module said about a failure goes to stderr too, a line each.
    for (const std::string &line : lines_of(c.module_stderr))
        log_.problem(said + line);
    if (c.line_held)
        log_.problem(made_for(c) + ": " + call_text(c) + ": " + held_line_text(c) + "; no more calls are made on it");
}

void Session::bind_for(int32_t address, const std::string &reason)
{
    if (module_.address != address)
        call(Call::SetAddress, address, "", reason);
}

int Session::stop_cameras(const std::string &why, bool interrupted)
{
    int stopped = 0;
    // Copied: the calls below update the map.
    const std::map<int32_t, CameraMotion> cameras = cameras_;
    for (const auto &[camera, motion] : cameras) {
        if (!motion.needs_stop(interrupted))
            continue;
        const std::string reason = "stop " + why + ": " + motion.left_doing(camera);
        log_.heading(reason);
        bind_for(camera, reason);
        run(plan(requests::stop()), "", reason);
        ++stopped;
    }
    return stopped;
}

int Session::end()
{
    const auto status = [&] { return exit_status_after_signal(refused_ ? kExitBadInput : failed_ ? kExitFailed : 0); };
    if (ended_)
        return status();
    ended_ = true;
    output_end_begins();
    const bool interrupted = stop_requested() || failed_;
    const std::string why = stop_requested() ? "on " + signal_name(stop_signal()) : "at the end";
    // On a line given up on the stops are still tried: its descriptor no
    // longer blocks, so each goes out or fails at once.
    stop_cameras(why, interrupted);
    // Copied: the calls below update the set.
    for (const int32_t camera : std::set<int32_t>(menus_open_)) {
        const std::string reason = "menu close " + why + ": the menu was left open on camera " + std::to_string(camera);
        log_.heading(reason);
        bind_for(camera, reason);
        run(plan(requests::menu(false)), "", reason);
    }
    const bool all_left = port_->give_back();
    set_last_resort_note("");
    // Every camera that may still be moving, a line each.
    int doubtful = 0;
    for (const auto &[camera, motion] : cameras_) {
        if (!motion.needs_stop(interrupted))
            continue;
        log_.problem("camera " + std::to_string(camera) + " may still be moving: the stop " + why +
                     " could not go out (" + (motion.doubt.empty() ? "it was not made" : motion.doubt) + ")");
        ++doubtful;
    }
    if (!all_left) {
        const std::string thrown = "the line did not take the last frames (its output held?), and they were thrown away";
        for (const int32_t camera : moved_)
            if (!cameras_[camera].needs_stop(interrupted)) {
                log_.problem("camera " + std::to_string(camera) + " may still be moving: " + thrown);
                ++doubtful;
            }
        if (doubtful == 0)
            log_.problem(thrown);
        ++doubtful;
    }
    if (doubtful > 0) {
        failed_ = true;
        return kExitFailed;
    }
    return status();
}

Expected<TracedSession> open_traced_session(const LoadedModule &module, const SessionOptions &options, bool json)
{
    // A trace or JSON that cannot be written (a full disk, a closed pipe)
    // fails the run at the end (finish), the cameras stopped all the same.
    name_output(json ? "the JSON" : "the trace");
    TracedSession traced;
    traced.log = std::make_unique<TraceLog>(std::cout, json, options.port, describe_line_settings(module.config()));
    auto session = Session::open(module, options, *traced.log);
    if (!session)
        return session.refusal();
    traced.session = std::move(*session);
    return traced;
}

} // namespace tavo
