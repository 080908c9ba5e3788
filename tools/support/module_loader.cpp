#include "support/module_loader.h"

#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "support/entry_points.h"

namespace tavo {

std::unique_ptr<LoadedModule> LoadedModule::open(const std::string &path, std::string &error)
{
    if (!std::filesystem::exists(path)) {
        error = "module not found: " + path;
        return nullptr;
    }
    std::unique_ptr<LoadedModule> m(new LoadedModule);
    m->path_ = path;
    m->handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (m->handle_ == nullptr) {
        error = "cannot load module " + path + ": " + dlerror();
        return nullptr;
    }
    bool ok = true;
    size_t next = 0; // the members are in the order of kEntryPoints
    const auto resolve = [&](auto &slot) {
        const char *name = kEntryPoints[next++];
        void *sym = dlsym(m->handle_, name);
        if (sym == nullptr && ok) {
            error = "module " + path + " lacks entry point " + name;
            ok = false;
        }
        slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(sym);
    };
    ModuleApi &a = m->api_;
    resolve(a.get_module_info);
    resolve(a.get_module_config);
    resolve(a.set_address);
    for (auto *slot : {&a.set_speed, &a.set_move, &a.set_control, &a.preset_input, &a.preset_move, &a.menu, &a.autoscan})
        resolve(*slot);
    for (auto &slot : a.unoffered)
        resolve(slot);
    resolve(a.delay_usec);
    if (next != kEntryPointCount && ok) {
        error = "the loader resolved " + std::to_string(next) + " entry points, not " + std::to_string(kEntryPointCount);
        ok = false;
    }
    if (!ok)
        return nullptr;
    return m;
}

LoadedModule::~LoadedModule()
{
    if (handle_ != nullptr)
        dlclose(handle_);
}

ModuleApi::OneValue ModuleApi::one_value(Call call) const
{
    switch (call) {
    case Call::SetSpeed: return set_speed;
    case Call::SetMove: return set_move;
    case Call::SetControl: return set_control;
    case Call::PresetInput: return preset_input;
    case Call::PresetMove: return preset_move;
    case Call::Menu: return menu;
    case Call::Autoscan: return autoscan;
    default: break;
    }
    const size_t i = static_cast<size_t>(call) - kFirstUnoffered;
    return i < kUnofferedCount ? unoffered[i] : nullptr;
}

void *LoadedModule::symbol(const char *name) const { return dlsym(handle_, name); }

module_config LoadedModule::config() const
{
    module_config c{};
    api_.get_module_config(&c);
    return c;
}

std::string default_module_path()
{
    // Beside the tool, in the libdir of the prefix it is installed in (the
    // multiarch one a package uses, or plain lib), or one level up as in the
    // build tree. Never a path compiled into the tool.
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        const auto dir = self.parent_path();
        for (const auto &candidate : {dir / "libtavo_cctv.so", dir.parent_path() / TAVO_INSTALL_LIBDIR / "libtavo_cctv.so",
                                      dir.parent_path() / "lib" / "libtavo_cctv.so", dir.parent_path() / "libtavo_cctv.so"})
            if (std::filesystem::exists(candidate))
                return candidate.string();
    }
    return "libtavo_cctv.so";
}

StderrCapture::StderrCapture()
{
    (void)std::fflush(stderr);
    char name[] = "/tmp/tavo-ptz-stderr-XXXXXX";
    file_ = mkstemp(name);
    if (file_ < 0)
        return;
    unlink(name);
    saved_ = dup(STDERR_FILENO);
    dup2(file_, STDERR_FILENO);
}

std::string StderrCapture::text() const
{
    std::string text;
    if (file_ < 0)
        return text;
    (void)std::fflush(stderr);
    char buf[512];
    off_t at = 0;
    for (ssize_t n = pread(file_, buf, sizeof buf, at); n > 0; at += n, n = pread(file_, buf, sizeof buf, at))
        text.append(buf, static_cast<size_t>(n));
    return text;
}

std::string StderrCapture::finish()
{
    if (file_ < 0)
        return {};
    std::string said = text();
    dup2(saved_, STDERR_FILENO);
    close(saved_);
    close(file_);
    file_ = -1;
    return said;
}

StderrCapture::~StderrCapture() { finish(); }

} // namespace tavo
