// Loads the module as a recorder does (dlopen by path, dlsym by name), fresh
// for every case, with the line and the clock recorded and stderr captured.
#pragma once

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "harness/line_recorder.h"
#include "tavo_cctv.h"

namespace harness {

// A descriptor number that is never opened: writes to it are simulated.
constexpr int kLine = 42;

// The entry points, resolved by name.
struct Api {
    void (*get_module_info)(module_info *);
    void (*get_module_config)(module_config *);
    int32_t (*set_address)(int32_t, int32_t);
    int32_t (*set_speed)(int32_t);
    int32_t (*set_move)(int32_t);
    int32_t (*set_control)(int32_t);
    int32_t (*preset_input)(int32_t);
    int32_t (*preset_move)(int32_t);
    int32_t (*menu)(int32_t);
    int32_t (*autoscan)(int32_t);
    void (*delay_usec)(int32_t);
};

using EntryPoint = int32_t (*)(int32_t);

class ModuleTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Unloads the module and loads it again.
    void reload();

    // Binds kLine (or fd) and an address, then forgets what that recorded.
    void bind(int32_t address = 1, int32_t fd = kLine);

    // Any one-argument entry point, by name.
    EntryPoint entry(const char *name);

    // What reached the line since the last clear(), see harness::trace().
    std::string trace() const { return harness::trace(line_fd_); }
    void clear();
    std::string stderr_text() const;

    Api api{};

private:
    void load();
    void unload();
    void *symbol(const char *name);

    void *handle_ = nullptr;
    int line_fd_ = kLine;
    int saved_stderr_ = -1;
    int captured_stderr_ = -1;
};

// Frame bytes as the trace shows them, with their check byte.
std::string frame(int address, int command, int data1, int data2);

} // namespace harness
