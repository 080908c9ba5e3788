// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
// Loading the driver module the way a recorder does: dlopen by path, every
// entry point resolved by name.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "support/entry_points.h"
#include "support/refusal.h"
#include "tavo_cctv.h"

namespace tavo {

// The entry points, a member each in the order of the list, typed as the
// public header declares them.
struct ModuleApi {
// member is the name being declared, which no parentheses may hold.
#define TAVO_ENTRY_POINT(symbol, call, member, offer) decltype(&::symbol) member = nullptr; // NOLINT(bugprone-macro-parentheses)
#include TAVO_ENTRY_POINT_LIST
#undef TAVO_ENTRY_POINT

    // The member of an entry point that takes one value and answers one (a
    // request's, or an unoffered one); nullptr for the descriptions, the
    // binding and delay_usec.
    using OneValue = int32_t (*)(int32_t);
    OneValue one_value(Call call) const;
};

class LoadedModule {
public:
    // A refusal with a one-line reason when the file is missing or cannot
    // be loaded (Unusable) or lacks an entry point (Incomplete).
    using Loaded = Expected<std::unique_ptr<LoadedModule>>;
    // The module file at path, read from the working directory when it is
    // relative ("libtavo_cctv.so" is "./libtavo_cctv.so").
    static Loaded open(const std::string &path);
    // The module a tool finds by itself: the first of module_search_places()
    // that exists, else the dynamic loader's search for the soname. Without
    // one, the error names every place tried and --module.
    static Loaded open_default();
    ~LoadedModule();
    LoadedModule(const LoadedModule &) = delete;
    LoadedModule &operator=(const LoadedModule &) = delete;

    const ModuleApi &api() const { return api_; }
    const std::string &path() const { return path_; }
    module_config config() const;
    // Any exported symbol by name, or nullptr.
    void *symbol(const char *name) const;

private:
    LoadedModule() = default;
    static Loaded load(const std::string &path);
    void *handle_ = nullptr;
    std::string path_;
    ModuleApi api_;
};

// The module's file name, which is also its soname.
inline constexpr const char kModuleSoname[] = "libtavo_cctv.so";

// Where a tool looks for the module before the dynamic loader's search:
// beside its executable, in its prefix's libdir, one level up (the build
// tree). Found through /proc/self/exe, or the name the tool was started by
// when /proc is not mounted.
std::vector<std::string> module_search_places();

// The first of those places that holds the module; the soname when none does.
std::string default_module_path();

} // namespace tavo
