// A host on a real line: the port opened and held, the module bound to it,
// requests made one by one, and however the session ends, the cameras left
// still, the menu closed and the port given back as it was found. send, run
// and the joystick are front ends of this one session.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <set>
#include <ostream>
#include <string>
#include <termios.h>
#include <vector>

#include "ptz/host/requests.h"
#include "ptz/host/stop_signals.h"
#include "support/expected_frames.h"
#include "support/module_loader.h"
#include "support/refusal.h"

namespace tavo {

struct HostOptions {
    std::string port;
    int address = 0;
    bool json = false; // one JSON object per call instead of the text trace
};

// How long the give-back lets what is queued leave before it throws the rest
// away: twice the time at the line's own rate for the queued bytes, a whole
// stop sequence at least, and 50 ms more.
double give_back_wait_ms(int queued_bytes, double character_ms);

// A port held by the tool: opened exclusively, set up as the camera line,
// and given back with the settings found on it, also when a stop signal
// finds the tool stuck (see stop_signals.h).
class PortHold {
public:
    static Expected<std::unique_ptr<PortHold>> open(const std::string &path, const module_config &config);
    ~PortHold();
    PortHold(const PortHold &) = delete;
    PortHold &operator=(const PortHold &) = delete;
    int fd() const { return fd_; }
    // How long what is queued on the port takes to leave at the line's rate;
    // 0 once the line has taken everything.
    double queued_ms() const;
    // Gives the port back, after waiting long enough for what is queued (a
    // stop sequence at least) to leave at the line's own rate. False when
    // bytes were still queued (a line held by flow control) and were thrown
    // away.
    bool give_back();

private:
    PortHold(int fd, const termios &found, double character_ms);
    int fd_;
    termios found_;
    double character_ms_;
};

// What a session says as it goes: the trace (text or JSON) and the lines for
// stderr. A front end gives its own log (the joystick keeps the trace on its
// screen and stderr for after it).
class SessionLog {
public:
    virtual ~SessionLog() = default;
    // Something the session is about to do: a request as typed, or what the
    // tool does by itself ("stop at the end: camera 1 was left moving").
    virtual void heading(const std::string &what) = 0;
    // A call made for the request (empty when made by the tool) or reason.
    virtual void call(const CallRecord &call, const std::string &request, const std::string &reason) = 0;
    virtual void wait(std::chrono::milliseconds d) = 0;
    // A line for stderr: a refusal, a failure, a warning.
    virtual void problem(const std::string &line) = 0;
};

// The reason of the binding's call.
inline constexpr const char *kBindReason = "bind";

// The log of send and run: the text trace or JSON on out, problems on err.
class StreamLog : public SessionLog {
public:
    StreamLog(std::ostream &out, std::ostream &err, bool json, std::string port, std::string line_settings);
    void heading(const std::string &what) override;
    void call(const CallRecord &call, const std::string &request, const std::string &reason) override;
    void wait(std::chrono::milliseconds d) override;
    void problem(const std::string &line) override;

private:
    std::ostream &out_, &err_;
    bool json_;
    std::string port_, line_settings_;
};

// What the requests made so far left a camera doing.
struct CameraMotion {
    bool drive = false;   // pan or tilt driven with no end of its own
    bool lens = false;    // a lens function driven
    bool scan = false;    // a scan started
    bool unknown = false; // a call for it failed: it may be doing anything
};

class HostSession {
public:
    // Installs the stop signals, holds the port and binds the address, the
    // binding reported to log like any call. A refusal when the port cannot be
    // had or the module refuses the address.
    static Expected<std::unique_ptr<HostSession>> open(const LoadedModule &module, const HostOptions &options,
                                                       SessionLog &log);
    ~HostSession();
    HostSession(const HostSession &) = delete;
    HostSession &operator=(const HostSession &) = delete;

    // Makes one request. False, and nothing made, once a stop was requested.
    bool make(const Request &request);
    // A request that could not be read: one line on stderr, and exit status 2
    // at the end.
    void refuse(const std::string &message);

    // Ends the session: every camera left moving gets the stop request
    // (ptz_set_move(0)), a menu left open is closed, and the port is given
    // back. A drive or a lens drive is always stopped; a scan only when the
    // session was interrupted (a stop signal, or a call the module reported
    // failing). The exit status: 1 when the last frames could not leave the
    // port (said on stderr, with the cameras that may still be moving; the
    // last resort says and does the same when a write blocks), else 128 +
    // signal after one, 2 after a refused request, 1 after a failed call, 0.
    int end();

    bool menu_open() const { return module_.menu_open; }
    const std::string &line_settings() const { return line_settings_; }
    // What the line still has to carry, in ms (the pad holds back a new
    // request meanwhile, so the newest state goes out, not a backlog).
    double line_backlog_ms() const { return port_ != nullptr ? port_->queued_ms() : 0; }

private:
    HostSession(const LoadedModule &module, SessionLog &log, std::unique_ptr<PortHold> port);
    std::vector<CallRecord> perform_one(const Request &request, const std::string &reason);
    void track(const CallRecord &call);
    static void track_motion(CameraMotion &m, Motion motion, bool failed);
    void report(const CallRecord &call);
    // Rebinds to address when the module is bound elsewhere.
    void bind_for(int32_t address, const std::string &reason);
    // The stop for every camera left moving, named "stop WHY: ..."; how many.
    int stop_cameras(const std::string &why, bool interrupted);
    // Ctrl-Z: every camera stopped before the tool stops; once continued, a
    // --for hold drives on for the rest of its time, and a wait goes on.
    void suspend();
    void resume();
    // The cameras that may be moving, for the last resort and the end.
    std::string moving_cameras() const;
    void update_last_resort_note();

    const ModuleApi &api_;
    SessionLog &log_;
    std::unique_ptr<PortHold> port_;
    std::string line_settings_;
    HostState module_;         // the module's state, as the bench reads it
    int32_t menu_camera_ = -1; // the camera the menu was opened on
    bool refused_ = false, failed_ = false, ended_ = false;
    std::map<int32_t, CameraMotion> cameras_;
    std::set<int32_t> moved_; // every camera the session set moving
    // The request being made, for the log.
    std::string request_text_, reason_;
    const Request *current_ = nullptr; // the request make() is making
    bool resume_drive_ = false;        // it drove until a suspension stopped it
    bool stopped_for_suspension_ = false;
    std::unique_ptr<SuspendHooks> suspend_hooks_;
};

// Reads requests from fd as they arrive, one a line with '#' comments, and
// makes each as soon as its line is complete. A bad line is refused (named
// "line N", after label when given) and the session goes on. Returns at the
// end of the input or when a stop is requested.
void stream_requests(HostSession &session, int fd, const std::string &label);

} // namespace tavo
