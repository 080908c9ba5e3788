// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
#include "ptz/demo/demo.h"

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <numeric>

#include "ptz/base/module_info.h"
#include "ptz/base/process/reporter.h"
#include "ptz/camera/camera_thread.h"
#include "ptz/session/session.h"
#include "support/module_model.h"
#include "support/serial_line.h"

namespace tavo {
namespace {

// The tour: every kind of request, a section heading where one begins
// ("{line}" is the pseudo-terminal's path).
struct TourStop {
    const char *section; // nullptr: the same section goes on
    const char *request;
};
constexpr TourStop kTour[] = {
    {"before binding: nothing reaches the line", "move left"},
    {"bind {line} as the camera line, address 1", "address 1"},
    {"tour", "speed 60"},
    {nullptr, "move left"},        {nullptr, "move right"},     {nullptr, "move up"},
    {nullptr, "move down"},        {nullptr, "move up-left"},   {nullptr, "stop"},
    {nullptr, "speed 100"},        {nullptr, "move down-right"}, {nullptr, "wait 100"},
    {nullptr, "stop"},             {nullptr, "zoom in"},        {nullptr, "focus far"},
    {nullptr, "iris open"},        {nullptr, "lens stop"},      {nullptr, "preset save 3"},
    {nullptr, "move right"},       {nullptr, "wait 200"},       {nullptr, "stop"},
    {nullptr, "preset go 3"},      {nullptr, "scan 2"},         {nullptr, "move-bits 0x400"},
    {nullptr, "stop"},             {nullptr, "menu open"},      {nullptr, "move down"},
    {nullptr, "move left"},        {nullptr, "move down-left"}, {nullptr, "move up-right"},
    {nullptr, "menu close"},       {nullptr, "move up --for 100ms"},
};

// The trace as send writes it, and each call's frames and answer as the
// bench's model of the module says they must be.
class CheckingLog : public SessionLog {
public:
    CheckingLog(const std::string &line, const std::string &settings) : trace_(std::cout, false, line, settings) {}
    void heading(const std::string &what) override { trace_.heading(what); }
    void wait(std::chrono::milliseconds d) override { trace_.wait(d); }
    void call(const CallRecord &c) override
    {
        trace_.call(c);
        if (c.call == Call::SetAddress)
            model_.fd = c.fd;
        const Prediction p = predict(c.call, c.argument, model_);
        expected_.insert(expected_.end(), p.frames.begin(), p.frames.end());
        blocked_ms_ += c.blocked_ms;
        if (answer_.empty() && c.result != p.result)
            answer_ = call_text(c) + " = " + std::to_string(c.result) + ", where the protocol has " +
                      std::to_string(p.result);
        if (answer_.empty() && !c.module_stderr.empty())
            answer_ = call_text(c) + ": the module said \"" + printable(c.module_stderr) + "\"";
    }
    // What the calls since the last look must have put on the line, the
    // first answer that was not the protocol's, and how long they blocked.
    struct Since {
        std::vector<FrameBytes> frames;
        std::string wrong_answer;
        double blocked_ms = 0;
    };
    Since take()
    {
        Since s{std::move(expected_), std::move(answer_), blocked_ms_};
        expected_.clear();
        answer_.clear();
        blocked_ms_ = 0;
        return s;
    }

private:
    TraceLog trace_;
    HostState model_;
    std::vector<FrameBytes> expected_;
    std::string answer_;
    double blocked_ms_ = 0;
};

struct Timing {
    std::string request;
    size_t frames;
    double blocked_ms;
};

// The camera has heard a request's frames as the model says, or why not.
std::string check(CameraThread &camera, size_t before, const CheckingLog::Since &made)
{
    // The calls have returned; the camera may still be reading, and wakes
    // this wait as the frames come.
    camera.wait_for_frames(before + made.frames.size(), std::chrono::milliseconds(1000));
    camera.wait_for_frames(before + made.frames.size() + 1, std::chrono::milliseconds(10)); // more: a fault
    const std::vector<Frame> arrived = camera.frames_from(before);
    std::vector<FrameBytes> heard(arrived.size());
    std::transform(arrived.begin(), arrived.end(), heard.begin(), [](const Frame &f) { return f.bytes; });
    return made.wrong_answer.empty() ? compare_frames(made.frames, heard) : made.wrong_answer;
}

std::string section_heading(const char *section, const std::string &line)
{
    std::string heading = section;
    const size_t at = heading.find("{line}");
    if (at != std::string::npos)
        heading.replace(at, 6, line);
    return heading;
}

void print_timings(const std::vector<Timing> &timings, const module_config &config)
{
    // The module hands bytes to the kernel far faster than the line carries
    // them: what a call blocks for is its pauses, the line time comes after.
    const double frame_ms = character_time_ms(config) * kFrameBytes;
    std::cout << "\n== line time against call time (" << describe_line_settings(config) << ", " << frame_ms
              << " ms a frame)\n";
    // A row longer than the buffer would be cut short, and still be a row.
    char row[128];
    (void)std::snprintf(row, sizeof row, "%-22s %7s %12s %14s\n", "request", "frames", "line ms", "call blocked ms");
    std::cout << row;
    for (const Timing &t : timings) {
        if (t.frames == 0)
            continue;
        (void)std::snprintf(row, sizeof row, "%-22s %7zu %12.2f %14.3f\n", t.request.c_str(), t.frames,
                            static_cast<double>(t.frames) * frame_ms, t.blocked_ms);
        std::cout << row;
    }
}

} // namespace

int run_demo(const LoadedModule &module)
{
    std::cout << "== identify\n";
    print_module_info(module, std::cout);
    const auto opened = open_pseudo_terminal(module.config());
    if (!opened)
        return refuse(opened.refusal());
    const PseudoTerminal &pty = *opened;
    CameraOptions camera_options;
    camera_options.addresses = {1};
    camera_options.character_ms = character_time_ms(module.config());
    // The camera reads the line on its own thread while the session calls,
    // so each frame carries the time it arrived: the drive of a timed move
    // comes its hold before the stop.
    CameraThread camera(pty.camera, camera_options);
    CheckingLog log(pty.path, describe_line_settings(module.config()));
    // The pseudo-terminal is the demo's own, just made: no other program
    // knows it to honour a lock file. One left for its name by a program
    // killed before (the numbers come round again) must not refuse it: its
    // pid may be a live process's by now, or its file another user's that
    // this one may not remove.
    SessionOptions options{pty.path, 0, {}};
    options.hold.lock_directory.clear();
    auto session = Session::open(module, options, log);
    if (!session)
        return refuse(session.refusal());
    std::vector<Timing> timings;
    int mismatches = 0;
    for (const TourStop &stop : kTour) {
        if (stop.section != nullptr)
            std::cout << "\n== " << section_heading(stop.section, pty.path) << "\n";
        const auto r = parse_request(stop.request);
        if (!r)
            fault(std::string("the demo's tour: ") + r.refusal().text);
        const size_t before = camera.frame_count();
        const bool going = (*session)->make(*r);
        const CheckingLog::Since made = log.take();
        const std::string why = check(camera, before, made);
        std::cout << camera.take_output();
        const size_t heard = camera.frame_count() - before;
        timings.push_back({stop.request, heard, made.blocked_ms});
        if (why.empty())
            std::cout << "  ok: " << heard << " frame" << (heard == 1 ? "" : "s") << " as the protocol says\n";
        else
            std::cout << "  MISMATCH: " << why << "\n";
        mismatches += why.empty() ? 0 : 1;
        if (!going)
            break;
    }
    const int ended = (*session)->end();
    std::cout << camera.take_output() << "\n== camera state\n" << camera.state_text();
    print_timings(timings, module.config());
    if (mismatches != 0) {
        std::cout << "\n" << mismatches << " request(s) failed their check (see above)\n";
        return kExitFailed;
    }
    if (ended != 0)
        return ended;
    std::cout << "\nall requests put the expected frames on the line, with the answers the protocol gives\n";
    return 0;
}

} // namespace tavo
