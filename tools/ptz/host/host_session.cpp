#include "ptz/host/host_session.h"

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstring>
#include <iostream>
#include <sstream>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "ptz/host/script_lines.h"
#include "ptz/host/stop_signals.h"
#include "support/serial_line.h"
#include "tavo_cctv.h"

namespace tavo {
namespace {

bool needs_stop(const CameraMotion &m, bool interrupted)
{
    return m.drive || m.lens || m.unknown || (interrupted && m.scan);
}

} // namespace

std::unique_ptr<PortHold> PortHold::open(const std::string &path, const module_config &config, std::string &error)
{
    termios found{};
    const int fd = open_port(path, config, PortOptions{}, error, &found);
    if (fd < 0)
        return nullptr;
    return std::unique_ptr<PortHold>(new PortHold(fd, found));
}

PortHold::PortHold(int fd, const termios &found) : fd_(fd), found_(found) { hold_port_for_last_resort(fd_, found_); }

PortHold::~PortHold()
{
    // The last resort must not reach for a descriptor being closed.
    forget_port_for_last_resort();
    give_back_port(fd_, found_);
}

std::unique_ptr<HostSession> HostSession::open(const LoadedModule &module, const HostOptions &options, std::ostream &out,
                                               std::string &error)
{
    install_stop_signals();
    auto port = PortHold::open(options.port, module.config(), error);
    if (!port)
        return nullptr;
    std::unique_ptr<HostSession> s(new HostSession(module.api(), options, out, std::move(port)));
    s->line_settings_ = describe_line_settings(module.config());

    // The binding is a call like any other, with the port named in the trace.
    Request bind{Request::Address, options.address, std::nullopt, "address " + std::to_string(options.address)};
    std::ostringstream trace;
    s->by_tool_ = "bind";
    PerformContext context{s->port_->fd(), [&](const CallRecord &c) {
                               s->track(c);
                               s->report(c);
                           }};
    const std::vector<CallRecord> calls = perform(module.api(), bind, trace, context);
    s->by_tool_.clear();
    if (calls.empty() || calls[0].result != 0) {
        error = "the module refused address " + std::to_string(options.address);
        s->ended_ = true; // nothing was sent
        return nullptr;
    }
    if (!options.json) {
        std::string line = trace.str();
        line.erase(line.find('\n'));
        out << line << "  [" << options.port << ", " << s->line_settings_ << "]" << std::endl;
    }
    return s;
}

HostSession::HostSession(const ModuleApi &api, const HostOptions &options, std::ostream &out,
                         std::unique_ptr<PortHold> port)
    : api_(api), options_(options), out_(out), port_(std::move(port)),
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
    const bool failed = !c.module_stderr.empty();
    failed_ = failed_ || failed;
    if (c.call == Call::SetAddress) {
        if (c.result == 0)
            bound_ = c.argument;
        return;
    }
    if (c.call == Call::Menu) {
        menu_open_ = c.argument != 0;
        return;
    }
    // A negative address leaves motion refused; frames for it stop nothing.
    if (bound_ <= 0)
        return;
    CameraMotion &m = cameras_[bound_];
    const bool refused = c.result == -1 && !failed;
    switch (c.call) {
    case Call::SetMove:
        if (refused)
            break;
        if ((c.argument & ~TAVO_MOVE_STOP) == 0) {
            m = CameraMotion{}; // the stop sequence halts the lenses too
        } else if (c.argument == TAVO_MOVE_SCAN) {
            m.scan = true;
            m.drive = false;
        } else if (!menu_open_) {
            m.drive = true; // while the menu is open these are menu keys
            m.scan = false;
        }
        break;
    case Call::SetControl:
        if (refused)
            break;
        if (c.argument == 0)
            m = CameraMotion{};
        else if (c.result == 1)
            m.lens = true;
        break;
    case Call::PresetMove:
        // The recall halts pan and tilt and the camera goes to the preset by
        // itself; a lens drive goes on.
        m.drive = false;
        m.scan = false;
        break;
    case Call::Autoscan:
        if (c.result == 0) {
            m.scan = true;
            m.drive = false;
        }
        break;
    default:
        break;
    }
    if (failed)
        m.unknown = true;
}

void HostSession::report(const CallRecord &c)
{
    if (options_.json) {
        nlohmann::ordered_json o;
        if (by_tool_.empty()) {
            o["request"] = request_text_;
        } else {
            o["request"] = nullptr;
            o["reason"] = by_tool_;
        }
        o["entry_point"] = c.entry_point;
        if (c.call == Call::SetAddress)
            o["fd"] = c.fd;
        o["argument"] = c.argument;
        o["result"] = c.result;
        o["module_stderr"] = c.module_stderr;
        o["blocked_ms"] = std::round(c.blocked_ms * 1000.0) / 1000.0;
        if (by_tool_ == "bind") {
            o["port"] = options_.port;
            o["line"] = line_settings_;
        }
        out_ << o.dump() << std::endl;
    }
    // What the module said about a failure goes to stderr too, a line each.
    std::istringstream said(c.module_stderr);
    for (std::string line; std::getline(said, line);)
        std::cerr << "tavo-ptz: " << (by_tool_.empty() ? request_text_ : by_tool_) << ": " << call_text(c) << " = "
                  << c.result << ": " << line << std::endl;
}

void HostSession::perform_one(const Request &r, const std::string &by_tool, bool header)
{
    request_text_ = r.text;
    by_tool_ = by_tool;
    if (!options_.json && header)
        out_ << "> " << printable(by_tool.empty() ? r.text : by_tool) << std::endl;
    std::ostream discard(nullptr);
    PerformContext context{port_->fd(), [this](const CallRecord &c) {
                               track(c);
                               report(c);
                           }};
    perform(api_, r, options_.json ? discard : out_, context);
    by_tool_.clear();
}

bool HostSession::make(const Request &r)
{
    if (stop_requested() || ended_)
        return false;
    current_ = &r;
    perform_one(r, "", true);
    current_ = nullptr;
    return !stop_requested();
}

void HostSession::refuse(const std::string &message)
{
    refused_ = true;
    std::cerr << "tavo-ptz: " << printable(message) << std::endl;
}

int HostSession::end()
{
    if (ended_)
        return exit_status_after_signal(refused_ ? kExitBadInput : failed_ ? kExitFailed : 0);
    ended_ = true;
    suspend_hooks_.reset();
    const bool interrupted = stop_requested() || failed_;
    stop_cameras(stop_requested() ? std::string("on ") + signal_name(stop_signal()) : "at the end", interrupted);
    port_.reset();
    out_.flush();
    return exit_status_after_signal(refused_ ? kExitBadInput : failed_ ? kExitFailed : 0);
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
        const std::string reason = "stop " + why + ": " + what;
        if (!options_.json)
            out_ << "> " << reason << std::endl;
        if (bound_ != address)
            perform_one(Request{Request::Address, address, std::nullopt, "address " + std::to_string(address)}, reason,
                        false);
        perform_one(Request{Request::Stop, 0, std::nullopt, "stop"}, reason, false);
        ++stopped;
    }
    return stopped;
}

void HostSession::suspend()
{
    // Every camera still before the tool stops; the request being made
    // (a --for hold or a wait) goes on once the tool is continued.
    const std::string request = request_text_, by_tool = by_tool_;
    const int32_t bound = bound_;
    const auto it = cameras_.find(bound_);
    resume_drive_ = current_ != nullptr && current_->kind == Request::Move && current_->hold && it != cameras_.end() &&
                    it->second.drive;
    stopped_for_suspension_ = stop_cameras("on SIGTSTP", true) > 0;
    if (bound_ != bound)
        perform_one(Request{Request::Address, bound, std::nullopt, "address " + std::to_string(bound)},
                    "bind again before the suspension", false);
    out_.flush();
    request_text_ = request;
    by_tool_ = by_tool;
}

void HostSession::resume()
{
    const bool timed = current_ != nullptr && (current_->kind == Request::Wait || current_->hold);
    if (!timed && !stopped_for_suspension_)
        return;
    const std::string request = request_text_, by_tool = by_tool_;
    std::string note = "continued after SIGTSTP";
    if (timed)
        note += ": " + current_->text + " goes on for the rest of its time";
    if (stopped_for_suspension_ && !resume_drive_)
        note += std::string(timed ? "; " : ": ") + "what was stopped for the suspension stays stopped";
    std::cerr << "tavo-ptz: " << printable(note) << std::endl;
    if (resume_drive_) {
        const std::string reason = "continued after SIGTSTP: " + current_->text;
        if (!options_.json)
            out_ << "> " << reason << std::endl;
        perform_one(Request{Request::Move, current_->value, std::nullopt, current_->text}, reason, false);
    }
    request_text_ = request;
    by_tool_ = by_tool;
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
        std::string error;
        const auto r = parse_request(line, error);
        if (!r) {
            session.refuse(named + "line " + std::to_string(l.number) + ": " + error);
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
                           strerror(errno));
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
