// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
#include "support/module_loader.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <link.h>
#include <string>
#include <sys/auxv.h>
#include <type_traits>
#include <unistd.h>

#include "support/entry_points.h"

namespace tavo {

LoadedModule::Loaded LoadedModule::open(const std::string &path)
{
    // A name without a slash is a file in the working directory, never a
    // name for the dynamic loader to search for.
    if (path.empty())
        return Refusal{Refused::Unusable, "module not found: the path is empty"};
    const std::string file = path.find('/') == std::string::npos ? "./" + path : path;
    if (!std::filesystem::exists(file))
        return Refusal{Refused::Unusable, "module not found: " + file};
    return load(file);
}

LoadedModule::Loaded LoadedModule::load(const std::string &path)
{
    std::unique_ptr<LoadedModule> m(new LoadedModule);
    m->path_ = path;
    m->handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (m->handle_ == nullptr) {
        const char *why = dlerror();
        return Refusal{Refused::Unusable, path.find('/') == std::string::npos
                                              ? std::string(why != nullptr ? why : "not found")
                                              : "cannot load module " + path + ": " + (why != nullptr ? why : "")};
    }
    link_map *loaded = nullptr;
    if (path.find('/') == std::string::npos && dlinfo(m->handle_, RTLD_DI_LINKMAP, &loaded) == 0 && loaded != nullptr &&
        loaded->l_name != nullptr && loaded->l_name[0] != '\0')
        m->path_ = loaded->l_name; // where the loader's search found it
    const char *lacking = nullptr; // the first entry point not found
    const auto resolve = [&](auto &slot, const char *name) {
        void *sym = dlsym(m->handle_, name);
        if (sym == nullptr && lacking == nullptr)
            lacking = name;
        slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(sym);
    };
    // cppcheck-suppress constVariable ; written through the list's macro, which cppcheck does not include
    ModuleApi &a = m->api_;
#define TAVO_ENTRY_POINT(symbol, call, member, offer) resolve(a.member, #symbol);
#include TAVO_ENTRY_POINT_LIST
#undef TAVO_ENTRY_POINT
    if (lacking != nullptr)
        return Refusal{Refused::Incomplete, "module " + path + " lacks entry point " + lacking};
    return m;
}

LoadedModule::~LoadedModule()
{
    if (handle_ != nullptr)
        dlclose(handle_);
}

namespace {

// An entry point's member as a one-value call, when it is one.
template <typename Member>
ModuleApi::OneValue as_one_value(Member member)
{
    if constexpr (std::is_same_v<Member, ModuleApi::OneValue>)
        return member;
    else
        return nullptr;
}

} // namespace

ModuleApi::OneValue ModuleApi::one_value(Call call) const
{
    switch (call) {
#define TAVO_ENTRY_POINT(symbol, enumerator, member, offer)                                                             \
    case Call::enumerator: return as_one_value(member);
#include TAVO_ENTRY_POINT_LIST
#undef TAVO_ENTRY_POINT
    }
    return nullptr;
}

void *LoadedModule::symbol(const char *name) const { return dlsym(handle_, name); }

module_config LoadedModule::config() const
{
    module_config c{};
    api_.get_module_config(&c);
    return c;
}

namespace {

// This program's own file, with or without /proc: /proc/self/exe, else the
// name it was started by (AT_EXECFN; a shell gives the path it found).
std::filesystem::path own_executable()
{
    std::error_code ec;
    auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec)
        return self;
    // The auxiliary vector hands the address over as an integer.
    const auto *started = reinterpret_cast<const char *>(getauxval(AT_EXECFN)); // NOLINT(performance-no-int-to-ptr)
    if (started == nullptr || std::strchr(started, '/') == nullptr)
        return {};
    self = std::filesystem::canonical(started, ec);
    return ec ? std::filesystem::path{} : self;
}

} // namespace

std::vector<std::string> module_search_places()
{
    // Beside the tool, in the libdir of the prefix it is installed in (the
    // multiarch one a package uses, or plain lib), or one level up as in the
    // build tree. Never a path compiled into the tool.
    std::vector<std::string> places;
    const auto self = own_executable();
    if (self.empty())
        return places;
    const auto dir = self.parent_path();
    for (const auto &candidate : {dir / kModuleSoname, dir.parent_path() / TAVO_INSTALL_LIBDIR / kModuleSoname,
                                  dir.parent_path() / "lib" / kModuleSoname, dir.parent_path() / kModuleSoname}) {
        const std::string place = candidate.lexically_normal().string();
        if (std::find(places.begin(), places.end(), place) == places.end())
            places.push_back(place);
    }
    return places;
}

std::string default_module_path()
{
    for (const std::string &place : module_search_places())
        if (std::filesystem::exists(place))
            return place;
    return kModuleSoname;
}

LoadedModule::Loaded LoadedModule::open_default()
{
    const std::string found = default_module_path();
    if (found != kModuleSoname)
        return open(found);
    // None beside the tool: the dynamic loader's own search (LD_LIBRARY_PATH,
    // its cache, the system's library directories), as a host's
    // dlopen("libtavo_cctv.so") does.
    auto m = load(found);
    if (!m && m.refusal().kind == Refused::Unusable) { // not found, rather than found and lacking
        std::string tried;
        for (const std::string &place : module_search_places())
            tried += place + ", ";
        if (tried.empty())
            tried = "nothing beside the tool (its own path is unknown), ";
        return Refusal{Refused::Unusable, std::string("module not found: tried ") + tried +
                                              "then the dynamic loader's search for " + kModuleSoname + " (" +
                                              m.refusal().text + "); name the module with --module PATH"};
    }
    return m;
}

// The tools are built with 64-bit file offsets on every target (large-file
// support, tools/CMakeLists.txt), as Debian builds programs.
static_assert(sizeof(off_t) == 8, "tavo_support is built with _FILE_OFFSET_BITS=64");

} // namespace tavo
