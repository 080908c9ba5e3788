#include "ptz/host/host_session.h"

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstring>
#include <sstream>
#include <system_error>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "ptz/host/script_lines.h"
#include "ptz/host/stop_signals.h"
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

} // namespace

Expected<std::unique_ptr<PortHold>> PortHold::open(const std::string &path, const module_config &config)
{
    termios found{};
    const auto port = open_port(path, config, PortOptions{}, &found);
    if (!port)
        return port.refusal();
    return std::unique_ptr<PortHold>(new PortHold(*port, found, character_time_ms(config)));
}

double give_back_wait_ms(int queued_bytes, double character_ms)
{
    const size_t stop_bytes = stop_sequence(kAddressLow).size() * kFrameBytes;
    const size_t bytes = std::max(static_cast<size_t>(std::max(queued_bytes, 0)), stop_bytes);
    // Unknown settings (0): as at 115200 baud.
    return static_cast<double>(bytes) * std::max(character_ms, 0.087) * 2 + 50;
}

PortHold::PortHold(int fd, const termios &found, double character_ms)
    : fd_(fd), found_(found), character_ms_(character_ms)
{
    hold_port_for_last_resort(fd_, found_);
}

PortHold::~PortHold() { give_back(); }

double PortHold::queued_ms() const
{
    int queued = 0;
    if (fd_ < 0 || ioctl(fd_, TIOCOUTQ, &queued) != 0)
        return 0;
    return std::max(queued, 0) * character_ms_;
}

bool PortHold::give_back()
{
    if (fd_ < 0)
        return true;
    // The last resort must not reach for a descriptor being closed.
    forget_port_for_last_resort();
    int queued = 0;
    ioctl(fd_, TIOCOUTQ, &queued);
    const double need_ms = give_back_wait_ms(queued, character_ms_);
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(static_cast<int64_t>(need_ms * 1000));
    while (ioctl(fd_, TIOCOUTQ, &queued) == 0 && queued > 0 && std::chrono::steady_clock::now() < until)
        usleep(2000);
    give_back_port(fd_, found_, 0); // what is still queued is thrown away
    fd_ = -1;
    return queued <= 0;
}

StreamLog::StreamLog(std::ostream &out, std::ostream &err, bool json, std::string port, std::string line_settings)
    : out_(out), err_(err), json_(json), port_(std::move(port)), line_settings_(std::move(line_settings))
{
}

void StreamLog::heading(const std::string &what)
{
    if (!json_)
        out_ << "> " << what << std::endl;
}

void StreamLog::call(const CallRecord &c, const std::string &request, const std::string &reason)
{
    const bool bind = reason == kBindReason;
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
    if (reason.empty()) {
        o["request"] = request;
    } else {
        o["request"] = nullptr;
        o["reason"] = reason;
    }
    o["entry_point"] = entry_point_name(c.call);
    if (c.call == Call::SetAddress)
        o["fd"] = c.fd;
    o["argument"] = c.argument;
    o["result"] = c.result;
    o["module_stderr"] = c.module_stderr;
    o["blocked_ms"] = std::round(c.blocked_ms * 1000.0) / 1000.0;
    if (bind) {
        o["port"] = port_;
        o["line"] = line_settings_;
    }
    out_ << o.dump() << std::endl;
}

void StreamLog::wait(std::chrono::milliseconds d)
{
    if (!json_)
        out_ << "wait " << d.count() << " ms" << std::endl;
}

void StreamLog::problem(const std::string &line) { err_ << "tavo-ptz: " << line << std::endl; }

Expected<std::unique_ptr<HostSession>> HostSession::open(const LoadedModule &module, const HostOptions &options,
                                                         SessionLog &log)
{
    install_stop_signals();
    if (is_own_terminal(options.port))
        log.problem("--port " + options.port + " is this terminal: the frames go to your own screen, not to a camera");
    auto port = PortHold::open(options.port, module.config());
    if (!port)
        return port.refusal();
    std::unique_ptr<HostSession> s(new HostSession(module, log, std::move(*port)));
    // The binding is a call like any other.
    s->module_.fd = s->port_->fd();
    const auto calls = s->perform_one(request_for("address", nullptr, options.address), kBindReason);
    if (calls.empty() || calls[0].result != 0) {
        s->ended_ = true; // nothing was sent
        return Refusal{Refused::Unusable, "the module refused address " + std::to_string(options.address)};
    }
    return s;
}

HostSession::HostSession(const LoadedModule &module, SessionLog &log, std::unique_ptr<PortHold> port)
    : api_(module.api()), log_(log), port_(std::move(port)),
      line_settings_(describe_line_settings(module.config())),
      suspend_hooks_(std::make_unique<SuspendHooks>([this] { suspend(); }, [this] { resume(); }))
{
}

HostSession::~HostSession()
{
    if (!ended_)
        end();
}

void HostSession::track(const CallRecord &c)
{
    const int32_t camera = module_.address; // before a rebinding
    const bool bound = module_.bound();
    const Prediction p = predict(c.call, c.argument, module_);
    // A failure the module reported, or an answer the bench's reading does
    // not expect: the camera may be doing anything.
    const bool failed = !c.module_stderr.empty() || c.result != p.result;
    failed_ = failed_ || failed;
    if (c.module_stderr.empty() && c.result != p.result)
        log_.problem((reason_.empty() ? request_text_ : reason_) + ": " + call_text(c) + " = " +
                     std::to_string(c.result) + ", where the protocol has " + std::to_string(p.result) +
                     ": the camera may be doing anything");
    if (c.call == Call::Menu && c.argument != 0)
        menu_camera_ = camera;
    // Unbound, motion is refused: frames for it stop nothing.
    if (c.call == Call::SetAddress || !bound)
        return;
    track_motion(cameras_[camera], p.motion, failed);
    if (needs_stop(cameras_[camera], true))
        moved_.insert(camera);
    update_last_resort_note();
}

std::string HostSession::moving_cameras() const
{
    std::string list;
    for (const auto &[address, motion] : cameras_)
        if (needs_stop(motion, true))
            list += (list.empty() ? "camera " : ", ") + std::to_string(address);
    return list;
}

void HostSession::update_last_resort_note()
{
    const std::string list = moving_cameras();
    set_last_resort_note(list.empty() ? "" : "tavo-ptz: the stop could not go out: " + list + " may still be moving");
}

void HostSession::track_motion(CameraMotion &m, Motion motion, bool failed)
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
    if (failed)
        m.unknown = true;
}

void HostSession::report(const CallRecord &c)
{
    log_.call(c, request_text_, reason_);
    // What the module said about a failure goes to stderr too, a line each.
    for (const std::string &line : lines_of(c.module_stderr))
        log_.problem((reason_.empty() ? request_text_ : reason_) + ": " + call_text(c) + " = " +
                     std::to_string(c.result) + ": " + line);
}

std::vector<CallRecord> HostSession::perform_one(const Request &r, const std::string &reason)
{
    request_text_ = r.text;
    reason_ = reason;
    PerformContext context{port_->fd(),
                           [this](const CallRecord &c) {
                               track(c);
                               report(c);
                           },
                           [this](std::chrono::milliseconds d) { log_.wait(d); }};
    std::vector<CallRecord> calls = perform(api_, r, context);
    reason_.clear();
    return calls;
}

bool HostSession::make(const Request &r)
{
    if (stop_requested() || ended_)
        return false;
    if (r.form->call == Call::SetAddress && module_.menu_open && r.value != module_.address)
        log_.problem(r.text + ": the menu opened on camera " + std::to_string(menu_camera_) +
                     " is still open, and the module's menu mode is for the whole line: camera " +
                     std::to_string(r.value) + " now gets menu keys (menu close first)");
    log_.heading(printable(r.text));
    current_ = &r;
    perform_one(r, "");
    current_ = nullptr;
    return !stop_requested();
}

void HostSession::refuse(const std::string &message)
{
    refused_ = true;
    log_.problem(printable(message));
}

void HostSession::bind_for(int32_t address, const std::string &reason)
{
    if (module_.address != address)
        perform_one(request_for("address", nullptr, address), reason);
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
    const std::string request = request_text_, reason = reason_;
    const int32_t bound = module_.address;
    const auto it = cameras_.find(bound);
    resume_drive_ = current_ != nullptr && current_->hold && it != cameras_.end() && it->second.drive;
    stopped_for_suspension_ = stop_cameras("on SIGTSTP", true) > 0;
    bind_for(bound, "bind again before the suspension");
    request_text_ = request;
    reason_ = reason;
}

void HostSession::resume()
{
    const bool timed = current_ != nullptr && (!current_->form->calls || current_->hold);
    if (!timed && !stopped_for_suspension_)
        return;
    const std::string request = request_text_, reason = reason_;
    std::string note = "continued after SIGTSTP";
    if (timed)
        note += ": " + current_->text + " goes on for the rest of its time";
    if (stopped_for_suspension_ && !resume_drive_)
        note += std::string(timed ? "; " : ": ") + "what was stopped for the suspension stays stopped";
    log_.problem(printable(note));
    if (resume_drive_ && current_ != nullptr) {
        Request again = *current_;
        again.hold.reset(); // the hold being waited out ends it
        const std::string why = "continued after SIGTSTP: " + current_->text;
        log_.heading(printable(why));
        perform_one(again, why);
    }
    request_text_ = request;
    reason_ = reason;
}

int HostSession::end()
{
    const auto status = [this] { return exit_status_after_signal(refused_ ? kExitBadInput : failed_ ? kExitFailed : 0); };
    if (ended_)
        return status();
    ended_ = true;
    suspend_hooks_.reset();
    const bool interrupted = stop_requested() || failed_;
    const std::string why = stop_requested() ? "on " + signal_name(stop_signal()) : "at the end";
    stop_cameras(why, interrupted);
    if (module_.menu_open) {
        const std::string reason =
            "menu close " + why + ": the menu was left open on camera " + std::to_string(menu_camera_);
        log_.heading(reason);
        bind_for(menu_camera_, reason);
        perform_one(request_for("menu", "close"), reason);
    }
    const bool stop_left = port_->give_back();
    set_last_resort_note("");
    port_.reset();
    if (!stop_left) {
        std::string moved;
        for (const int32_t address : moved_)
            moved += (moved.empty() ? "camera " : ", ") + std::to_string(address);
        log_.problem("the line did not take the last frames (its output held?): " +
                     (moved.empty() ? std::string("no camera was moved, but a camera") : moved) + " may still be moving");
        failed_ = true;
        return kExitFailed;
    }
    return status();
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
