// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
#include "ptz/camera/listen.h"

#include <algorithm>
#include <csignal>
#include <cerrno>
#include <cstdio>
#include <system_error>
#include <fcntl.h>
#include <iostream>
#include <sys/stat.h>
#include <unistd.h>
#include <memory>

#include "ptz/input/address_list.h"
#include "ptz/camera/status_area.h"
#include "ptz/base/process/output.h"
#include "ptz/base/process/reporter.h"
#include "ptz/base/process/exit_status.h"
#include "ptz/base/process/signal_rule.h"
#include "ptz/base/process/suspension.h"

namespace tavo {
namespace {

// The status area is redrawn at least this often, so moving axes are seen moving.
constexpr double kRedrawMs = 200;

std::string plural(uint64_t n, const char *word) { return std::to_string(n) + " " + word + (n == 1 ? "" : "s"); }

uint64_t frames_from(const DecodeCounts &n, int address)
{
    // Looked up with find, so asking about an address not heard adds no entry.
    const auto it = n.by_address.find(address);
    return it == n.by_address.end() ? 0 : it->second;
}

std::string counts_line(const DecodeCounts &n)
{
    return plural(n.frames, "valid frame") + ", " + std::to_string(n.other_address) + " for other addresses, " +
           plural(n.skipped, "byte") + " skipped";
}

int status_height(const CameraSession &session, bool show_state)
{
    // Without states the rows are the counts and the frames by address.
    return show_state ? 1 + static_cast<int>(session.models().size()) : 2;
}

} // namespace

// Changes nothing in the session: each camera's row comes from a copy moved on to now, the same
// moment the first row shows.
std::vector<std::string> status_lines(CameraSession &session, bool show_state, int height)
{
    const double now = session.elapsed_ms();
    const DecodeCounts &n = session.counts();
    char head[160];
    (void)std::snprintf(head, sizeof head, "-- %.1f s: %s", now / 1000.0, counts_line(n).c_str());
    std::vector<std::string> lines = {head};
    if (!show_state) {
        std::string by = "by address:";
        // Ignored addresses are listed too. Every entry ends in a comma and the last one is taken
        // off below: "by address: 1: 12, 3: 4 (ignored)".
        for (const auto &a : n.by_address)
            by += " " + std::to_string(a.first) + ": " + std::to_string(a.second) +
                  (session.listens_to(a.first) ? "" : " (ignored)") + ",";
        if (n.by_address.empty())
            by += " nothing yet";
        else
            by.pop_back();
        lines.push_back(by);
        return lines;
    }
    // In address order; when they do not all fit, those that heard frames first.
    const size_t room = height > 1 ? static_cast<size_t>(height - 1) : 0;
    std::vector<int> order;
    for (const auto &m : session.models())
        order.push_back(m.first);
    // Stable, so each group stays in address order. Cameras 1 to 5 with height 4 leave room for 3;
    // if only camera 4 has heard frames, the order is 4, 1, 2, 3, 5.
    if (order.size() > room)
        std::stable_partition(order.begin(), order.end(), [&](int a) { return frames_from(n, a) > 0; });
    for (size_t i = 0; i < order.size() && i < room; ++i) {
        // The last row is given up for the count of those left out. In that example cameras 4 and
        // 1 are shown, then "... and 3 more cameras", since i is 2 of 5.
        if (i + 1 == room && order.size() > room) {
            lines.push_back("... and " + std::to_string(order.size() - i) + " more cameras");
            break;
        }
        const int a = order[i];
        lines.push_back("camera " + std::to_string(a) + ": " + session.model(a).at(now).status_line());
    }
    return lines;
}

namespace {

void print_summary(CameraSession &session, bool show_state)
{
    const DecodeCounts &n = session.counts();
    std::cout << "\n" << counts_line(n) << "\n";
    // Left out when one listed address got all the frames, as the line above already says it.
    if (session.options().addresses.empty() || n.by_address.size() > 1 || n.other_address > 0)
        for (const auto &a : n.by_address)
            std::cout << "  address " << a.first << ": " << plural(a.second, "frame")
                      << (session.listens_to(a.first) ? "" : ", ignored") << "\n";
    if (session.options().noise_rate > 0) {
        const LineNoise &noise = session.noise();
        std::cout << "line noise: " << noise.corrupted << " bytes corrupted, " << noise.dropped << " dropped, "
                  << noise.inserted << " inserted\n";
    }
    if (!show_state)
        return;
    // Axes still driven have moved since their last frame; without this the final state would show
    // where they were then.
    session.advance_to_now();
    std::vector<int> quiet;
    for (auto &m : session.models()) {
        const uint64_t heard = frames_from(n, m.first);
        // A lone camera is printed in full even when it heard nothing; among several, the silent
        // ones are gathered into one line.
        if (heard == 0 && session.models().size() > 1) {
            quiet.push_back(m.first);
            continue;
        }
        std::cout << "final state of camera " << m.first << " (" << plural(heard, "frame") << "):\n"
                  << m.second.state_text();
    }
    // The models are walked in ascending address order, so quiet is sorted as
    // format_address_list() needs.
    if (!quiet.empty())
        std::cout << (quiet.size() == 1 ? "camera " : "cameras ") << format_address_list(quiet)
                  << ": no frames, at rest\n";
}

} // namespace

Expected<Done> open_log(const ListenOptions &options, FrameLog &log)
{
    log.path = options.log_path;
    // The stream stays closed, which listen() takes to mean that no log is kept.
    if (log.path.empty())
        return Done{};
    const char *path = log.path.c_str();
    struct stat st{};
    // What stat finds picks the flags below: a regular file is added to, a device or FIFO is
    // opened plainly, and a missing file is created with O_EXCL, so one that appears between the
    // stat and the open is refused rather than written into.
    const bool exists = stat(path, &st) == 0;
    if (exists && S_ISREG(st.st_mode) && !options.append)
        return Refusal{Refused::Unusable, "log " + log.path + " exists; give --append to add to it, or another name"};
    // Opened here first for the reason when it cannot be.
    const int flags = O_WRONLY | O_CLOEXEC | (exists ? (S_ISREG(st.st_mode) ? O_APPEND : 0) : O_CREAT | O_EXCL);
    // Not blocking on the open: a FIFO with no reader would hold the camera
    // up before it has even made its line.
    const int fd = ::open(path, flags | O_NONBLOCK, 0644);
    if (fd < 0 && errno == ENXIO)
        return Refusal{Refused::Unusable, "cannot write log " + log.path + ": it is a FIFO that nothing reads"};
    if (fd < 0)
        return Refusal{Refused::Unusable, "cannot write log " + log.path + ": " + std::generic_category().message(errno)};
    close(fd);
    // The file exists by now, and append mode keeps what it holds.
    log.out.open(path, std::ios::out | std::ios::app);
    if (!log.out)
        return Refusal{Refused::Unusable, "cannot write log " + log.path};
    return Done{};
}

int listen(int fd, const CameraOptions &camera, FrameLog &log, const std::string &banner, bool show_state)
{
    // A reader that goes away (a pipe closed, a terminal hung up) ends the
    // loop, as a signal does, so everything is put back on the way out.
    CameraSession session(fd, camera, std::cout, log.out.is_open() ? &log.out : nullptr);
    std::cout << banner << "\n" << session.column_header() << std::endl;
    bool line_gone = false;
    {
        // The status area lives only in this block: its destructor gives the rows back before the
        // summary is printed, which then scrolls over the whole screen.
        std::unique_ptr<StatusArea> status;
        if (StatusArea::wanted())
            status = std::make_unique<StatusArea>(std::cout, status_height(session, show_state));
        // Both starting values make the first turn draw: now + 200 is at least kRedrawMs, and no
        // real count equals ~0.
        double drawn_at = -kRedrawMs;
        uint64_t drawn_items = ~uint64_t{0};
        while (!stop_requested() && !output_lost() && session.log_error() == 0) {
            if (suspension_asked())
                suspend_process(); // nothing of the camera's to stop first
            // Each call waits at most about kQuietLineMs, which is also how long the loop's
            // conditions can go unchecked if no signal cuts the wait short.
            if (!session.pump(kQuietLineMs)) {
                line_gone = true;
                break;
            }
            if (!status)
                continue;
            const DecodeCounts &n = session.counts();
            // Grows with each frame or skipped byte, so a changed sum means the counts on screen
            // are old.
            const uint64_t items = n.frames + n.other_address + n.skipped;
            const double now = session.elapsed_ms();
            if (items != drawn_items || now - drawn_at >= kRedrawMs) {
                status->draw(status_lines(session, show_state, status->lines()));
                drawn_items = items;
                drawn_at = now;
            }
        }
    }
    // Bytes that had already arrived when the loop ended still count in the summary below.
    session.finish();
    print_summary(session, show_state);
    std::cout << std::flush;
    // When a stop signal came as well, the signal is the reason for ending and the lost line is
    // neither reported nor made a failure.
    if (line_gone && stop_signal() == 0)
        say("the line went away (" + session.line_error() + ")");
    if (session.log_error() != 0)
        say("cannot write log " + log.path + ": " + std::generic_category().message(session.log_error()));
    // What could not be written fails the run, also one ended by Ctrl-C;
    // finish() says it of standard output.
    if (output_lost() || session.log_error() != 0)
        return kExitFailed;
    return listener_exit_status(line_gone && stop_signal() == 0 ? kExitFailed : 0);
}

} // namespace tavo
