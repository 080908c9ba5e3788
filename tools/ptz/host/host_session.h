// A host on a real line: the port opened and held, the module bound to it,
// requests made one by one, and however the session ends, the cameras left
// still and the port given back as it was found.
#pragma once

#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <termios.h>
#include <vector>

#include "ptz/host/requests.h"
#include "ptz/host/stop_signals.h"
#include "support/module_loader.h"

namespace tavo {

struct HostOptions {
    std::string port;
    int address = 0;
    bool json = false; // one JSON object per call instead of the text trace
};

// A port held by the tool: opened exclusively, set up as the camera line,
// and given back with the settings found on it, also when a stop signal
// finds the tool stuck (see stop_signals.h).
class PortHold {
public:
    static std::unique_ptr<PortHold> open(const std::string &path, const module_config &config, std::string &error);
    ~PortHold();
    PortHold(const PortHold &) = delete;
    PortHold &operator=(const PortHold &) = delete;
    int fd() const { return fd_; }

private:
    PortHold(int fd, const termios &found);
    int fd_;
    termios found_;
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
    // Installs the stop signals, holds the port and binds the address; the
    // trace goes to out. nullptr with a one-line reason when the port cannot
    // be had or the module refuses the address.
    static std::unique_ptr<HostSession> open(const LoadedModule &module, const HostOptions &options, std::ostream &out,
                                             std::string &error);
    ~HostSession();
    HostSession(const HostSession &) = delete;
    HostSession &operator=(const HostSession &) = delete;

    // Makes one request. False, and nothing made, once a stop was requested.
    bool make(const Request &request);
    // A request that could not be read: one line on stderr, and exit status 2
    // at the end.
    void refuse(const std::string &message);

    // Ends the session: every camera left moving gets the stop request
    // (ptz_set_move(0)), the port is given back. A drive or a lens drive is
    // always stopped; a scan only when the session was interrupted (a stop
    // signal, or a call the module reported failing). The exit status: 128 +
    // signal after one, else 2 after a refused request, 1 after a failed
    // call, 0.
    int end();

    const std::map<int32_t, CameraMotion> &cameras() const { return cameras_; }

private:
    HostSession(const ModuleApi &api, const HostOptions &options, std::ostream &out, std::unique_ptr<PortHold> port);
    void perform_one(const Request &request, const std::string &by_tool, bool header);
    void track(const CallRecord &call);
    void report(const CallRecord &call);
    // The stop for every camera left moving, named "stop WHY: ..."; how many.
    int stop_cameras(const std::string &why, bool interrupted);
    // Ctrl-Z: every camera stopped before the tool stops; once continued, a
    // --for hold drives on for the rest of its time.
    void suspend();
    void resume();

    const ModuleApi &api_;
    HostOptions options_;
    std::ostream &out_;
    std::unique_ptr<PortHold> port_;
    std::string line_settings_;
    int32_t bound_ = -1; // the address the module is bound to
    bool menu_open_ = false;
    bool refused_ = false, failed_ = false, ended_ = false;
    std::map<int32_t, CameraMotion> cameras_;
    // The request being made, for the JSON objects and stderr lines.
    std::string request_text_, by_tool_;
    const Request *current_ = nullptr; // the request being made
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
