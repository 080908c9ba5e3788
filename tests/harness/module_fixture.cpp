/*
 * Each case gets a freshly loaded module, with stderr diverted to a temporary file for as long as
 * it is loaded. SetUp diverts stderr, loads the module and arms the recorder; TearDown undoes this
 * and shows the captured text only if the case failed. Calls go through the pointers in api, which
 * load fills and unload clears.
 */
#include "harness/module_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <unistd.h>

#ifndef TAVO_MODULE_PATH
#error "TAVO_MODULE_PATH names the module under test"
#endif

namespace harness {

void ModuleTest::SetUp()
{
    std::fflush(stderr);
    char name[] = "/tmp/tavo-stderr-XXXXXX";
    captured_stderr_ = mkstemp(name);
    ASSERT_GE(captured_stderr_, 0);
    // The open descriptor keeps the file alive, so nothing is left in /tmp even if a case crashes.
    unlink(name);
    saved_stderr_ = dup(STDERR_FILENO);
    dup2(captured_stderr_, STDERR_FILENO);

    load();
    arm();
}

void ModuleTest::TearDown()
{
    disarm();
    unload();

    // Flushed before the descriptors are swapped back, so buffered text still lands in the capture
    // file.
    std::fflush(stderr);
    const std::string text = stderr_text();
    dup2(saved_stderr_, STDERR_FILENO);
    close(saved_stderr_);
    close(captured_stderr_);
    if (HasFailure() && !text.empty())
        std::fprintf(stderr, "module stderr:\n%s", text.c_str());
}

void ModuleTest::load()
{
    handle_ = dlopen(TAVO_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle_, nullptr) << dlerror();
    api.get_module_info = reinterpret_cast<decltype(api.get_module_info)>(symbol("ptz_get_module_info"));
    api.get_module_config = reinterpret_cast<decltype(api.get_module_config)>(symbol("ptz_get_module_config"));
    api.set_address = reinterpret_cast<decltype(api.set_address)>(symbol("ptz_set_address"));
    api.set_speed = reinterpret_cast<decltype(api.set_speed)>(symbol("ptz_set_speed"));
    api.set_move = reinterpret_cast<decltype(api.set_move)>(symbol("ptz_set_move"));
    api.set_control = reinterpret_cast<decltype(api.set_control)>(symbol("ptz_set_control"));
    api.preset_input = reinterpret_cast<decltype(api.preset_input)>(symbol("ptz_preset_input"));
    api.preset_move = reinterpret_cast<decltype(api.preset_move)>(symbol("ptz_preset_move"));
    api.menu = reinterpret_cast<decltype(api.menu)>(symbol("ptz_menu"));
    api.autoscan = reinterpret_cast<decltype(api.autoscan)>(symbol("ptz_autoscan"));
    api.delay_usec = reinterpret_cast<decltype(api.delay_usec)>(symbol("delay_usec"));
}

void ModuleTest::unload()
{
    if (handle_ == nullptr)
        return;
    ASSERT_EQ(dlclose(handle_), 0) << dlerror();
    handle_ = nullptr;
    api = Api{};
    // Nothing may keep the module resident, or the next load would not start
    // from its load-time context.
    void *still = dlopen(TAVO_MODULE_PATH, RTLD_NOW | RTLD_NOLOAD);
    // RTLD_NOLOAD yields a handle only if the module is still resident, and that handle holds a
    // reference of its own to drop.
    EXPECT_EQ(still, nullptr) << "module still loaded after dlclose";
    if (still != nullptr)
        dlclose(still);
}

// Pointers obtained earlier from entry() are stale after this; api is filled again.
void ModuleTest::reload()
{
    unload();
    load();
}

// A missing name fails the case but still returns null, since gtest's ASSERT macros need a void
// function.
void *ModuleTest::symbol(const char *name)
{
    void *sym = dlsym(handle_, name);
    EXPECT_NE(sym, nullptr) << "module lacks " << name;
    return sym;
}

EntryPoint ModuleTest::entry(const char *name) { return reinterpret_cast<EntryPoint>(symbol(name)); }

void ModuleTest::bind(int32_t address, int32_t fd)
{
    ASSERT_EQ(api.set_address(fd, address), 0);
    line_fd_ = fd;
    clear();
}

void ModuleTest::clear() { arm(); }

std::string ModuleTest::stderr_text() const
{
    std::fflush(stderr);
    std::string text;
    char buf[512];
    off_t at = 0;
    // The duplicated descriptors share one file offset; pread leaves it alone, so later stderr
    // output still appends.
    for (ssize_t n; (n = pread(captured_stderr_, buf, sizeof buf, at)) > 0; at += n)
        text.append(buf, static_cast<size_t>(n));
    return text;
}

// The check byte is the XOR of the others: frame(1, 2, 3, 4) gives "01 00 02 03 04 04".
std::string frame(int address, int command, int data1, int data2)
{
    const int bytes[6] = {address & 0xFF, 0, command & 0xFF, data1 & 0xFF, data2 & 0xFF,
                          (address ^ command ^ data1 ^ data2) & 0xFF};
    std::string out;
    char piece[8];
    for (int b : bytes) {
        std::snprintf(piece, sizeof piece, "%s%02X", out.empty() ? "" : " ", b);
        out += piece;
    }
    return out;
}

} // namespace harness
