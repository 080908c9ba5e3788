// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
// A host on a real line: the port held, the module bound to it, requests
// made one by one, and however the session ends, the cameras left still,
// the menu closed and the port given back as it was found; what could not be
// done is said, camera by camera. Every front end (send, run, the joystick,
// the pad, the demo) drives cameras through a session.
//
// A request is planned (plan(), with the request table) and its steps run
// here, one after the other: a call, a wait, or a hold and its call. Where
// the session waits it reads the signals (wait.h): a stop cuts a wait or a
// hold short (the stop that ends a hold still goes out), a suspension stops
// every camera before the tool stops, and once continued the step goes on
// for the rest of its time. A front end that waits for input of its own
// waits through the session too, and hands a suspension back to it.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ptz/base/held_port.h"
#include "ptz/base/module_calls.h"
#include "ptz/base/process/wait.h"
#include "ptz/input/requests.h"
#include "ptz/session/camera_motion.h"
#include "ptz/session/line_clock.h"
#include "ptz/session/session_log.h"
#include "support/module_loader.h"
#include "support/module_model.h"
#include "support/refusal.h"

namespace tavo {

struct SessionOptions {
    std::string port;
    int address = 0;  // the camera bound at the start; 0 binds none yet
    HoldOptions hold; // how the port is held (a test may say what is queued)
};

class Session {
public:
    // Sets up the calls, holds the port and binds the address, the binding
    // reported to log like any call. A refusal when the calls cannot be
    // watched (Failed), the port cannot be had or the module refuses the
    // address.
    static Expected<std::unique_ptr<Session>> open(const LoadedModule &module, const SessionOptions &options,
                                                   SessionLog &log);
    ~Session();
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    // Makes one request. False, and nothing made, once the session is done:
    // a stop was requested, the line was given up on, or a call failed (the
    // module said so, or answered what the protocol does not have).
    // With a reason, it is a request no one typed, the tool making it by
    // itself (a held move's stop when its lease ends): its calls carry the
    // reason, and no request, in the trace and the JSON.
    bool make(const Request &request, const std::string &reason = "");
    bool done() const;
    // A request that could not be read: one line on stderr, and exit status 2
    // at the end.
    void refuse(const std::string &message);

    // A front end's wait for its own input: as wait_for(), and a suspension
    // asked for between requests is taken here unless the front end takes
    // it itself (front_end_suspends: it gives its screen back first, then
    // calls suspend()).
    Woke wait(pollfd *fds, size_t n, std::optional<Clock::time_point> until, bool front_end_suspends = false);
    // Every camera stopped, what the tool said let out, the tool stopped
    // until continued; what was stopped for it stays stopped.
    void suspend();
    // How many suspensions have been taken (a front end redraws after one).
    unsigned suspensions() const { return suspensions_; }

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
    int address() const { return module_.address; } // the camera bound now
    int speed_code() const { return module_.speed_code; }
    const std::string &line_settings() const { return line_settings_; }
    const std::string &port_path() const { return port_->path(); }
    // The cameras that may still be moving, as the calls made so far leave
    // them (a scan counts): what a panel shows and a take-over stops.
    std::vector<int32_t> cameras_moving() const;
    // What the line still has to carry, in ms (the pad holds back a new
    // request meanwhile, so the newest state goes out, not a backlog).
    double line_backlog_ms() const { return clock_.backlog_ms(); }

private:
    Session(const LoadedModule &module, SessionLog &log, std::unique_ptr<ModuleCalls> calls,
            std::unique_ptr<HeldPort> port);
    // The steps of a request, made for it (request) or by the tool (reason).
    void run(const std::vector<Step> &steps, const std::string &request, const std::string &reason);
    CallRecord call(Call which, int32_t argument, const std::string &request, const std::string &reason);
    void hold(const Step &drive, const Step &stop, const std::string &request);
    // Waits until a step's time is up or a stop comes; a suspension stops
    // every camera and the tool, the step going on for the rest of its time
    // once continued (a hold's drive made again first). False when the
    // line was given up on meanwhile.
    bool wait_step(Clock::time_point until, const std::string &request, const Step *drive);
    void track(const CallRecord &call, int32_t camera, bool bound, const Prediction &predicted);
    void report(const CallRecord &call);
    // Rebinds to address when the module is bound elsewhere.
    void bind_for(int32_t address, const std::string &reason);
    // The stop for every camera left moving, named "stop WHY: ..."; how many.
    int stop_cameras(const std::string &why, bool interrupted);
    // A suspension taken: the cameras stopped, the tool stopped; whether the
    // camera bound was driving when it came, and whether any was stopped.
    struct Interrupted {
        bool drive_stopped = false;
        bool stopped_any = false;
    };
    Interrupted suspend_here();
    // The cameras that may be moving, for the last resort; calling: and the
    // one a call about to be made is for.
    void note_cameras_for_last_resort(bool calling = false);

    SessionLog &log_;
    std::unique_ptr<ModuleCalls> calls_;
    std::unique_ptr<HeldPort> port_;
    std::string line_settings_;
    HostState module_;              // the module's state, as the bench reads it
    LineClock clock_;
    Clock::time_point last_on_wire_{}; // when the last call's first frame went on the wire
    int32_t menu_camera_ = -1;      // the camera the menu was last opened on
    std::set<int32_t> menus_open_;  // the cameras whose menu is open
    bool refused_ = false, failed_ = false, ended_ = false;
    bool line_held_ = false; // a call's deadline passed: no more calls will be waited for
    std::map<int32_t, CameraMotion> cameras_;
    std::set<int32_t> moved_; // every camera the session set moving
    unsigned suspensions_ = 0;
};

// A session whose log is the trace, or a JSON object a call, on standard
// output, and what standard output carries named for finish(): send, run
// and the pad.
struct TracedSession {
    std::unique_ptr<TraceLog> log;
    std::unique_ptr<Session> session;
};
Expected<TracedSession> open_traced_session(const LoadedModule &module, const SessionOptions &options, bool json);

} // namespace tavo
