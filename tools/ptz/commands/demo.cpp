// demo: the main job with nothing attached. A virtual camera on a
// pseudo-terminal, the module driving it, every request's frames checked.
#include <algorithm>
#include <cstdio>
#include <numeric>
#include <iostream>

#include "ptz/commands/command.h"
#include "ptz/host/host_session.h"
#include "ptz/host/requests.h"
#include "ptz/camera/camera_thread.h"
#include "support/module_model.h"
#include "support/serial_line.h"

namespace tavo::cli {
namespace {

const char *const kTour[] = {
    "speed 60", "move left", "move right", "move up", "move down", "move up-left", "stop",
    "speed 100", "move down-right", "wait 100", "stop",
    "zoom in", "focus far", "iris open", "lens stop",
    "preset save 3", "move right", "wait 200", "stop", "preset go 3",
    "scan 2", "move-bits 0x400", "stop",
    "menu open", "move down", "move left", "move down-left", "move up-right", "menu close",
    "move up --for 100ms",
};

int run_demo(const LoadedModule &module)
{
    std::cout << "== identify\n";
    print_info(module, std::cout);

    auto module_calls = ModuleCalls::open(module.api());
    if (!module_calls)
        return refuse(module_calls.refusal());
    const auto opened = open_pseudo_terminal(module.config());
    if (!opened)
        return refuse(opened.refusal());
    const PseudoTerminal &pty = *opened;
    constexpr int kAddress = 1;
    CameraOptions camera_options;
    camera_options.addresses = {kAddress};
    camera_options.character_ms = character_time_ms(module.config());
    // The camera reads the line on its own thread while the host calls, so
    // each frame carries the time it arrived: the drive of a timed move comes
    // its hold before the stop.
    CameraThread camera(pty.camera, camera_options);
    HostState host;
    int mismatches = 0;

    struct Timing {
        std::string request;
        size_t frames;
        double blocked_ms;
    };
    std::vector<Timing> timings;

    const auto check = [&](const std::string &text, const std::vector<CallRecord> &calls, size_t before) {
        // Each call's frames, result and silence on stderr, as the bench's
        // model of the module says.
        std::vector<FrameBytes> expected;
        std::string answer;
        for (const CallRecord &c : calls) {
            const Prediction p = predict(c.call, c.argument, host);
            expected.insert(expected.end(), p.frames.begin(), p.frames.end());
            if (answer.empty() && c.result != p.result)
                answer = call_text(c) + " = " + std::to_string(c.result) + ", where the protocol has " +
                         std::to_string(p.result);
            if (answer.empty() && !c.module_stderr.empty())
                answer = call_text(c) + ": the module said \"" + printable(c.module_stderr) + "\"";
        }
        // The calls have returned; the camera may still be reading. It wakes
        // this wait as the frames come: a wait that runs out its time with
        // every frame heard was not woken.
        const CameraThread::Waits waited = camera.waits();
        const bool all_heard =
            camera.wait_for_frames(before + expected.size(), std::chrono::milliseconds(1000)) >= before + expected.size();
        const bool woken = camera.waits().ran_out == waited.ran_out;
        camera.wait_for_frames(before + expected.size() + 1, std::chrono::milliseconds(10)); // more: a fault
        const std::vector<Frame> arrived = camera.frames_from(before);
        std::vector<FrameBytes> heard(arrived.size());
        std::transform(arrived.begin(), arrived.end(), heard.begin(), [](const Frame &f) { return f.bytes; });
        std::cout << camera.take_output();
        const double blocked = std::accumulate(calls.begin(), calls.end(), 0.0,
                                               [](double sum, const CallRecord &c) { return sum + c.blocked_ms; });
        timings.push_back({text, heard.size(), blocked});
        std::string why = answer.empty() ? compare_frames(expected, heard) : answer;
        if (why.empty() && all_heard && !woken)
            why = "the camera thread heard the frames but did not wake the host, whose wait ran out its time";
        if (why.empty()) {
            std::cout << "  ok: " << heard.size() << " frame" << (heard.size() == 1 ? "" : "s") << " as the protocol says\n";
            return;
        }
        ++mismatches;
        std::cout << "  MISMATCH: " << why << "\n";
    };
    // The trace as send writes it.
    StreamLog log(std::cout, false, pty.path, describe_line_settings(module.config()));
    const CallLine line{pty.line, camera_options.character_ms};
    const auto request = [&](const std::string &text) {
        const auto r = parse_request(text);
        if (!r) {
            std::cout << "demo script fault: " << r.refusal().text << "\n";
            ++mismatches;
            return;
        }
        log.heading(text);
        const size_t before = camera.frame_count();
        const PerformContext context{module_calls->get(), line, "", [&](const CallRecord &c) { log.call(c); },
                                     [&](std::chrono::milliseconds d) { log.wait(d); }};
        check(text, perform(*r, context), before);
    };

    std::cout << "\n== before binding: nothing reaches the line\n";
    request("move left");

    std::cout << "\n== bind " << pty.path << " as the camera line, address " << kAddress << "\n";
    CallRecord bound = (*module_calls)->call(Call::SetAddress, kAddress, line);
    bound.reason = "bind";
    log.call(bound);
    host.fd = pty.line;
    host.address = kAddress;

    std::cout << "\n== tour\n";
    for (const char *text : kTour) {
        // A stop asked for ends the tour; what it set moving is stopped.
        if (stop_requested()) {
            request("stop");
            return exit_status_after_signal(kExitFailed);
        }
        request(text);
    }

    std::cout << "\n== camera state\n" << camera.state_text();

    // The module hands bytes to the kernel far faster than the line carries
    // them: what a call blocks for is its pauses, the line time comes after.
    const double frame_ms = camera_options.character_ms * kFrameBytes;
    std::cout << "\n== line time against call time (" << describe_line_settings(module.config()) << ", " << frame_ms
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
    if (mismatches != 0) {
        std::cout << "\n" << mismatches << " request(s) failed their check (see above)\n";
        return kExitFailed;
    }
    std::cout << "\nall requests put the expected frames on the line, with the answers the protocol gives\n";
    return 0;
}

} // namespace

Command add_demo(CLI::App &tool)
{
    Command c;
    c.app = tool.add_subcommand("demo", "a virtual camera and the module, with every request's frames checked")
                ->footer(exit_status_help(Ending::Once));
    c.run = run_demo;
    return c;
}

} // namespace tavo::cli
