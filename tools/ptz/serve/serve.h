// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
// serve: the one session behind a control panel in the browser and a
// script port, for a technician at the mast with a phone, and for scripts
// and control surfaces that speak `run`'s grammar over TCP.
#pragma once

#include <chrono>
#include <string>

#include "ptz/session/session.h"
#include "support/module_loader.h"

namespace tavo {

struct ServeOptions {
    SessionOptions session;   // the port; its address is set from camera
    std::string camera;       // --address: a number, or a name of the site
    std::string site_path;    // --site
    std::string listen = "127.0.0.1:8080";
    std::string script_port;  // none when empty
    std::string token_file;
    std::chrono::milliseconds hold_limit{10000};
    bool json = false;
};

int run_serve(const LoadedModule &module, const ServeOptions &options);

} // namespace tavo
