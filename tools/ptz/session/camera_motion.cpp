// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
#include "ptz/session/camera_motion.h"

namespace tavo {

void CameraMotion::apply(Motion motion, const std::string &why)
{
    switch (motion) {
    case Motion::Same: break;
    case Motion::Still: *this = CameraMotion{}; break;
    case Motion::Drive:
        drive = true;
        scan = false;
        break;
    case Motion::Lens: lens = true; break;
    case Motion::Scan:
        scan = true;
        drive = false;
        break;
    case Motion::Recall:
        // The camera goes to the preset by itself; a lens drive goes on.
        drive = false;
        scan = false;
        break;
    }
    if (!why.empty()) {
        unknown = true;
        doubt = why;
    }
}

bool CameraMotion::needs_stop(bool interrupted) const { return drive || lens || unknown || (interrupted && scan); }

std::string CameraMotion::left_doing(int address) const
{
    const std::string camera = "camera " + std::to_string(address);
    return unknown ? "a call for " + camera + " failed"
           : drive ? camera + " was left moving"
           : lens  ? camera + "'s lens was left driving"
                   : camera + " was left scanning";
}

} // namespace tavo
