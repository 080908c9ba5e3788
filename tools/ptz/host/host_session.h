// A host on a real line: the port held, the module bound to it, requests
// made one by one, and however the session ends, the cameras left still,
// the menu closed and the port given back as it was found; what could not be
// done is said, camera by camera. send, run and the joystick are front ends
// of this one session.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <set>
#include <ostream>
#include <string>
#include <vector>

#include "ptz/host/module_calls.h"
#include "ptz/host/requests.h"
#include "ptz/line/held_port.h"
#include "ptz/process/signals.h"
#include "support/module_model.h"
#include "support/module_loader.h"
#include "support/refusal.h"

namespace tavo {

struct HostOptions {
    std::string port;
    int address = 0;
    bool json = false; // one JSON object per call instead of the text trace
    HoldOptions hold;  // how the port is held (a test may say what is queued)
};

// What a session says as it goes: the trace (text or JSON) and the lines for
// stderr. A front end gives its own log (the joystick keeps the trace on its
// screen).
class SessionLog {
public:
    virtual ~SessionLog() = default;
    // Something the session is about to do: a request as typed, or what the
    // tool does by itself ("stop at the end: camera 1 was left moving").
    virtual void heading(const std::string &what) = 0;
    // A call made, with the request or reason it was made for.
    virtual void call(const CallRecord &call) = 0;
    virtual void wait(std::chrono::milliseconds d) = 0;
    // A line for stderr (a refusal, a failure, a warning), through say().
    virtual void problem(const std::string &line);
};

// The reason of the binding's call.
inline constexpr const char *kBindReason = "bind";

// The log of send and run: the text trace or JSON on out, problems on stderr.
class StreamLog : public SessionLog {
public:
    StreamLog(std::ostream &out, bool json, std::string port, std::string line_settings);
    void heading(const std::string &what) override;
    void call(const CallRecord &call) override;
    void wait(std::chrono::milliseconds d) override;

private:
    std::ostream &out_;
    bool json_;
    std::string port_, line_settings_;
};

// What the requests made so far left a camera doing.
struct CameraMotion {
    bool drive = false;   // pan or tilt driven with no end of its own
    bool lens = false;    // a lens function driven
    bool scan = false;    // a scan started
    bool unknown = false; // a call for it failed: it may be doing anything
    std::string doubt;    // why, for the end's summary
};

class HostSession {
public:
    // Sets up the one way calls are made, holds the port and binds the
    // address, the binding reported to log like any call. A refusal when the
    // calls cannot be watched (Failed), the port cannot be had or the module
    // refuses the address.
    static Expected<std::unique_ptr<HostSession>> open(const LoadedModule &module, const HostOptions &options,
                                                       SessionLog &log);
    ~HostSession();
    HostSession(const HostSession &) = delete;
    HostSession &operator=(const HostSession &) = delete;

    // Makes one request. False, and nothing made, once the session is done:
    // a stop was requested, the line was given up on, or a call failed (the
    // module said so, or answered what the protocol does not have).
    bool make(const Request &request);
    bool done() const;
    // A request that could not be read: one line on stderr, and exit status 2
    // at the end.
    void refuse(const std::string &message);

    // Ends the session: every camera left moving gets the stop request
    // (ptz_set_move(0)), a menu left open is closed, and the port is given
    // back. A drive or a lens drive is always stopped; a scan only when the
    // session was interrupted (a stop signal, or a call the module reported
    // failing). Then every camera that may still be moving (its stop could
    // not go out, the line was given up on, or the last frames were thrown
    // away) is named on stderr, a line each. The exit status: 1 after such a
    // line, else 128 + signal after one, 2 after a refused request, 1 after a
    // failed call, 0.
    int end();

    bool menu_open() const { return module_.menu_open; }
    const std::string &line_settings() const { return line_settings_; }
    // What the line still has to carry, in ms (the pad holds back a new
    // request meanwhile, so the newest state goes out, not a backlog).
    double line_backlog_ms() const { return port_ != nullptr ? port_->queued() * port_->character_ms() : 0; }

private:
    HostSession(const LoadedModule &module, SessionLog &log, std::unique_ptr<ModuleCalls> calls,
                std::unique_ptr<HeldPort> port);
    std::vector<CallRecord> perform_one(const Request &request, const std::string &reason);
    void track(const CallRecord &call);
    static void track_motion(CameraMotion &m, Motion motion, const std::string &doubt);
    void report(const CallRecord &call);
    // The binding: the module bound to the port at address (ptz_set_address).
    CallRecord bind(int32_t address, const std::string &reason);
    // Rebinds to address when the module is bound elsewhere.
    void bind_for(int32_t address, const std::string &reason);
    // The stop for every camera left moving, named "stop WHY: ..."; how many.
    int stop_cameras(const std::string &why, bool interrupted);
    // Ctrl-Z: every camera stopped before the tool stops; once continued, a
    // --for hold drives on for the rest of its time, and a wait goes on.
    void suspend();
    void resume();
    // The cameras that may be moving, for the last resort; calling: and the
    // one a call about to be made is for.
    void update_last_resort_note(bool calling = false);

    SessionLog &log_;
    std::unique_ptr<ModuleCalls> calls_;
    std::unique_ptr<HeldPort> port_;
    std::string line_settings_;
    HostState module_;         // the module's state, as the bench reads it
    int32_t menu_camera_ = -1;      // the camera the menu was last opened on
    std::set<int32_t> menus_open_; // the cameras whose menu is open
    bool refused_ = false, failed_ = false, ended_ = false;
    bool line_held_ = false; // a call's deadline passed: no more calls will be waited for
    std::map<int32_t, CameraMotion> cameras_;
    std::set<int32_t> moved_; // every camera the session set moving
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
