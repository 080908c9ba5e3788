#include "ptz/host/host_session.h"

#include <cerrno>
#include <cmath>
#include <sstream>
#include <system_error>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "ptz/host/script_lines.h"
#include "ptz/process/output.h"
#include "ptz/process/reporter.h"
#include "support/serial_line.h"

namespace tavo {
namespace {

bool needs_stop(const CameraMotion &m, bool interrupted)
{
    return m.drive || m.lens || m.unknown || (interrupted && m.scan);
}

// Whether path is the terminal the tool runs in (/dev/tty, or the device of
// its standard input, output or error).
bool is_own_terminal(const std::string &path)
{
    struct stat port{};
    if (stat(path.c_str(), &port) != 0 || !S_ISCHR(port.st_mode))
        return false;
    if (port.st_rdev == makedev(5, 0)) // /dev/tty
        return true;
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        struct stat own{};
        if (isatty(fd) != 0 && fstat(fd, &own) == 0 && own.st_rdev == port.st_rdev)
            return true;
    }
    return false;
}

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

} // namespace

void SessionLog::problem(const std::string &line) { say(line); }

StreamLog::StreamLog(std::ostream &out, bool json, std::string port, std::string line_settings)
    : out_(out), json_(json), port_(std::move(port)), line_settings_(std::move(line_settings))
{
}

void StreamLog::heading(const std::string &what)
{
    if (!json_)
        out_ << "> " << what << std::endl;
}

void StreamLog::call(const CallRecord &c)
{
    const bool bind = c.reason == kBindReason;
    if (!json_) {
        out_ << call_text(c) << " = " << c.result;
        if (bind)
            out_ << "  [" << port_ << ", " << line_settings_ << "]";
        out_ << "\n";
        for (const std::string &line : lines_of(c.module_stderr))
            out_ << "  module: " << line << "\n";
        out_.flush();
        return;
    }
    nlohmann::ordered_json o;
    if (c.reason.empty()) {
        o["request"] = c.request;
    } else {
        o["request"] = nullptr;
        o["reason"] = c.reason;
    }
    o["entry_point"] = entry_point_name(c.call);
    if (c.call == Call::SetAddress)
        o["fd"] = c.fd;
    o["argument"] = c.argument;
    o["result"] = c.result;
    o["module_stderr"] = c.module_stderr;
    o["blocked_ms"] = std::round(c.blocked_ms * 1000.0) / 1000.0;
    if (c.line_held)
        o["line_held"] = true;
    if (bind) {
        o["port"] = port_;
        o["line"] = line_settings_;
    }
    // A port named in bytes that are no UTF-8 is shown with U+FFFD for them.
    out_ << o.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << std::endl;
}

void StreamLog::wait(std::chrono::milliseconds d)
{
    if (!json_)
        out_ << "wait " << d.count() << " ms" << std::endl;
}

Expected<std::unique_ptr<HostSession>> HostSession::open(const LoadedModule &module, const HostOptions &options,
                                                         SessionLog &log)
{
    // Before the port: without them no call is made at all.
    auto calls = ModuleCalls::open(module.api());
    if (!calls)
        return calls.refusal();
    if (is_own_terminal(options.port))
        log.problem("--port " + options.port + " is this terminal: the frames go to your own screen, not to a camera");
    auto port = HeldPort::open(options.port, module.config(), options.hold);
    if (!port)
        return port.refusal();
    if (const std::string warning = (*port)->exclusive_warning(); !warning.empty())
        log.problem(warning);
    std::unique_ptr<HostSession> s(new HostSession(module, log, std::move(*calls), std::move(*port)));
    s->module_.fd = s->port_->fd();
    if (s->bind(options.address, kBindReason).result != 0) {
        s->ended_ = true; // nothing was sent
        return Refusal{Refused::Unusable, "the module refused address " + std::to_string(options.address)};
    }
    return s;
}

HostSession::HostSession(const LoadedModule &module, SessionLog &log, std::unique_ptr<ModuleCalls> calls,
                         std::unique_ptr<HeldPort> port)
    : log_(log), calls_(std::move(calls)), port_(std::move(port)),
      line_settings_(describe_line_settings(module.config())),
      suspend_hooks_(std::make_unique<SuspendHooks>([this] { suspend(); }, [this] { resume(); }))
{
    calls_->before_each_call([this] {
        update_last_resort_note(true);
        port_->before_call();
    });
}

HostSession::~HostSession()
{
    if (!ended_)
        end();
}

void HostSession::track(const CallRecord &c)
{
    port_->after_call();
    const int32_t camera = module_.address; // before a rebinding
    const bool bound = module_.bound();
    const Prediction p = predict(c.call, c.argument, module_);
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
    track_motion(cameras_[camera], p.motion, doubt);
    if (needs_stop(cameras_[camera], true))
        moved_.insert(camera);
    update_last_resort_note();
}

void HostSession::update_last_resort_note(bool calling)
{
    std::vector<int32_t> moving;
    for (const auto &[address, motion] : cameras_)
        if (needs_stop(motion, true) || (calling && address == module_.address))
            moving.push_back(address);
    // A call that never returns may have set the camera it is for moving.
    if (calling && module_.bound() && cameras_.count(module_.address) == 0)
        moving.push_back(module_.address);
    set_last_resort_note(moving.empty() ? "" : camera_list(moving) + " may still be moving");
}

void HostSession::track_motion(CameraMotion &m, Motion motion, const std::string &doubt)
{
    switch (motion) {
    case Motion::Same: break;
    case Motion::Still: m = CameraMotion{}; break;
    case Motion::Drive:
        m.drive = true;
        m.scan = false;
        break;
    case Motion::Lens: m.lens = true; break;
    case Motion::Scan:
        m.scan = true;
        m.drive = false;
        break;
    case Motion::Recall:
        // The camera goes to the preset by itself; a lens drive goes on.
        m.drive = false;
        m.scan = false;
        break;
    }
    if (!doubt.empty()) {
        m.unknown = true;
        m.doubt = doubt;
    }
}

void HostSession::report(const CallRecord &c)
{
    log_.call(c);
    const std::string said = made_for(c) + ": " + call_text(c) + " = " + std::to_string(c.result) + ": ";
    // What the module said about a failure goes to stderr too, a line each.
    for (const std::string &line : lines_of(c.module_stderr))
        log_.problem(said + line);
    if (c.line_held)
        log_.problem(made_for(c) + ": " + call_text(c) + ": " + held_line_text(c) + "; no more calls are made on it");
}

std::vector<CallRecord> HostSession::perform_one(const Request &r, const std::string &reason)
{
    PerformContext context{calls_.get(), CallLine{port_->fd(), port_->character_ms()}, reason,
                           [this](const CallRecord &c) {
                               track(c);
                               report(c);
                           },
                           [this](std::chrono::milliseconds d) { log_.wait(d); }};
    return perform(r, context);
}

CallRecord HostSession::bind(int32_t address, const std::string &reason)
{
    CallRecord c = calls_->call(Call::SetAddress, address, CallLine{port_->fd(), port_->character_ms()});
    c.reason = reason;
    track(c);
    report(c);
    return c;
}

// Not output that fails: when that is known depends on how soon the writer
// gets to it, and the requests must not; it fails the run at the end.
bool HostSession::done() const { return stop_requested() || ended_ || line_held_ || failed_; }

bool HostSession::make(const Request &r)
{
    // Ctrl-Z between requests too, however fast they come.
    suspend_if_requested();
    if (done())
        return false;
    if (r.form->call == Call::SetAddress && module_.menu_open && r.value != module_.address)
        log_.problem(r.text + ": the menu opened on camera " + std::to_string(menu_camera_) +
                     " is still open, and the module's menu mode is for the whole line: camera " +
                     std::to_string(r.value) + " now gets menu keys (menu close first)");
    log_.heading(printable(r.text));
    current_ = &r;
    perform_one(r, "");
    current_ = nullptr;
    return !done();
}

void HostSession::refuse(const std::string &message)
{
    refused_ = true;
    log_.problem(message);
}

void HostSession::bind_for(int32_t address, const std::string &reason)
{
    if (module_.address != address)
        bind(address, reason);
}

int HostSession::stop_cameras(const std::string &why, bool interrupted)
{
    int stopped = 0;
    // Copied: the calls below update the map.
    const std::map<int32_t, CameraMotion> cameras = cameras_;
    for (const auto &[address, motion] : cameras) {
        if (!needs_stop(motion, interrupted))
            continue;
        const std::string camera = "camera " + std::to_string(address);
        const std::string what = motion.unknown ? "a call for " + camera + " failed"
                                 : motion.drive ? camera + " was left moving"
                                 : motion.lens  ? camera + "'s lens was left driving"
                                                : camera + " was left scanning";
        std::string reason = "stop ";
        reason += why;
        reason += ": ";
        reason += what;
        log_.heading(reason);
        bind_for(address, reason);
        perform_one(request_for("stop"), reason);
        ++stopped;
    }
    return stopped;
}

void HostSession::suspend()
{
    // Every camera still before the tool stops; the request being made (a
    // --for hold or a wait) goes on once the tool is continued.
    const int32_t bound = module_.address;
    const auto it = cameras_.find(bound);
    resume_drive_ = current_ != nullptr && current_->hold && it != cameras_.end() && it->second.drive;
    stopped_for_suspension_ = stop_cameras("on " + signal_name(suspend_signal()), true) > 0;
    bind_for(bound, "bind again before the suspension");
}

void HostSession::resume()
{
    const bool timed = current_ != nullptr && (!current_->form->calls || current_->hold);
    // A stop asked for while suspended (Ctrl-C, then fg) is the end: nothing
    // more is made.
    if ((!timed && !stopped_for_suspension_) || stop_requested())
        return;
    std::string note = "continued after " + signal_name(suspend_signal());
    if (timed)
        note += ": " + current_->text + " goes on for the rest of its time";
    if (stopped_for_suspension_ && !resume_drive_)
        note += std::string(timed ? "; " : ": ") + "what was stopped for the suspension stays stopped";
    log_.problem(note);
    if (resume_drive_ && current_ != nullptr && !line_held_) {
        Request again = *current_;
        again.hold.reset(); // the hold being waited out ends it
        const std::string why = "continued after " + signal_name(suspend_signal()) + ": " + current_->text;
        log_.heading(printable(why));
        perform_one(again, why);
    }
}

int HostSession::end()
{
    if (ended_)
        return exit_status_after_signal(refused_ ? kExitBadInput : failed_ ? kExitFailed : 0);
    ended_ = true;
    suspend_hooks_.reset();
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
        perform_one(request_for("menu", "close"), reason);
    }
    const bool all_left = port_->give_back();
    set_last_resort_note("");
    // Every camera that may still be moving, a line each.
    int doubtful = 0;
    for (const auto &[address, motion] : cameras_) {
        if (!needs_stop(motion, interrupted))
            continue;
        log_.problem("camera " + std::to_string(address) + " may still be moving: the stop " + why +
                     " could not go out (" + (motion.doubt.empty() ? "it was not made" : motion.doubt) + ")");
        ++doubtful;
    }
    if (!all_left) {
        const std::string thrown = "the line did not take the last frames (its output held?), and they were thrown away";
        for (const int32_t address : moved_)
            if (!needs_stop(cameras_[address], interrupted)) {
                log_.problem("camera " + std::to_string(address) + " may still be moving: " + thrown);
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
    return exit_status_after_signal(refused_ ? kExitBadInput : failed_ ? kExitFailed : 0);
}

void stream_requests(HostSession &session, int fd, const std::string &label)
{
    LineCutter cutter;
    const std::string named = label.empty() ? "" : label + ": ";
    const auto line_done = [&](const LineCutter::Line &l) {
        if (l.too_long) {
            session.refuse(named + too_long_reason(l));
            return true;
        }
        const std::string line = strip_comment(l.text);
        if (line.empty())
            return true;
        const auto r = parse_request(line);
        if (!r) {
            session.refuse(named + "line " + std::to_string(l.number) + ": " + r.refusal().text);
            return true;
        }
        return session.make(*r);
    };
    char buf[4096];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (poll_unless_stopped(&p, 1, -1) < 0) {
            if (stop_requested() || errno != EINTR)
                return;
            continue;
        }
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        if (n < 0) {
            session.refuse("cannot read " + (label.empty() ? std::string("standard input") : label) + ": " +
                           std::generic_category().message(errno));
            return;
        }
        if (n == 0) {
            if (const auto last = cutter.finish())
                line_done(*last); // a last line with no newline
            return;
        }
        for (const LineCutter::Line &line : cutter.feed(buf, static_cast<size_t>(n)))
            if (!line_done(line))
                return;
    }
}

} // namespace tavo
