/*
 * Runs a CameraSession on the port until a stop is requested or pump() returns false, then prints
 * the totals. The log is opened before the session exists, so a path that cannot be written
 * returns the bad-input status with nothing read.
 */
#include "ptz/listen.h"

#include <fstream>
#include <iostream>

#include "ptz/commands/command.h"
#include "ptz/stop_signals.h"

namespace tavo {

int listen(int fd, const ListenOptions &o, const std::string &banner, bool show_state)
{
    std::ofstream log;
    if (!o.log_path.empty()) {
        log.open(o.log_path, std::ios::out | std::ios::trunc);
        if (!log)
            return cli::bad_input("cannot write log " + o.log_path);
    }
    install_stop_signals();
    // The session gets a bare pointer to the log, null when no path was given; log is declared
    // first and so outlives it.
    CameraSession session(fd, o.camera, std::cout, log.is_open() ? &log : nullptr);
    std::cout << banner << "\n" << session.column_header() << std::endl;
    while (!stop_requested() && session.pump(100)) {
    }
    session.flush();
    const DecodeCounts &n = session.counts();
    std::cout << "\n" << n.frames << " valid frames, " << n.other_address << " for other addresses, " << n.skipped
              << " bytes skipped\n";
    if (o.camera.noise_rate > 0) {
        const LineNoise &noise = session.noise();
        std::cout << "line noise: " << noise.corrupted << " bytes corrupted, " << noise.dropped << " dropped, "
                  << noise.inserted << " inserted\n";
    }
    if (show_state)
        std::cout << "final state:\n" << session.model().state_text();
    return 0;
}

} // namespace tavo
