// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
// The demo: a virtual camera on a pseudo-terminal, a session on that line,
// and a tour of every kind of request, each one's frames and answers
// checked against the bench's model of the module.
#pragma once

#include "support/module_loader.h"

namespace tavo {

// Prints the module's description, the trace and what the camera heard,
// request by request, the camera's state and the line time against the
// call time. 1 when a request's frames or a call's answer are not the
// protocol's.
int run_demo(const LoadedModule &module);

} // namespace tavo
