// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
// What the module says about itself, spelled out for a person.
#pragma once

#include <ostream>

#include "support/module_loader.h"

namespace tavo {

// The module file, its name, version and protocol, and its config words
// with the line settings they give.
void print_module_info(const LoadedModule &module, std::ostream &out);

} // namespace tavo
