// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
// What the calls made so far leave each camera doing, as the bench's model
// reads them: what the end of a session, a suspension or a crash must stop.
#pragma once

#include <string>

#include "support/module_model.h"

namespace tavo {

struct CameraMotion {
    bool drive = false;   // pan or tilt driven with no end of its own
    bool lens = false;    // a lens function driven
    bool scan = false;    // a scan started
    bool unknown = false; // a call for it failed: it may be doing anything
    std::string doubt;    // why, for the end's summary

    // A call's motion (and its doubt, when it failed) taken into account.
    void apply(Motion motion, const std::string &doubt);
    // Whether it needs the stop: a drive or a lens drive always, a camera a
    // call failed for too, and a scan when the session was interrupted (a
    // scan asked for is left running at the end of the requests).
    bool needs_stop(bool interrupted) const;
    // "camera 1 was left moving", for the heading of its stop.
    std::string left_doing(int address) const;
};

} // namespace tavo
