// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
// Loads the module as a recorder does (dlopen by path, dlsym by name), fresh
// for every case, with the line and the clock recorded and stderr captured.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "harness/line_recorder.h"
#include "support/module_loader.h"
#include "support/module_stderr.h"
#include "tavo_cctv.h"

namespace harness {

// A descriptor number that is never opened: writes to it are simulated.
constexpr int kLine = 42;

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
    std::string stderr_text() const { return stderr_->text(); }

    tavo::ModuleApi api{};

private:
    void load();
    void unload();

    std::unique_ptr<tavo::LoadedModule> module_;
    std::unique_ptr<tavo::ModuleStderr> stderr_;
    int line_fd_ = kLine;
};

// Frame bytes as the trace shows them, with their check byte: the bench's
// make_frame() in its hex_bytes() spelling, "01 00 18 02 03 18".
std::string frame(int address, int command, int data1, int data2);

// The stop sequence at address 1 as the trace shows it: both axes halted,
// then zoom, focus and iris stopped, with a pause between each two frames.
inline const std::string kStopSequence = "01 00 13 00 00 12 ~ 01 00 14 00 00 15 ~ 01 00 24 04 00 21 ~ "
                                         "01 00 25 04 00 20 ~ 01 00 23 05 00 27";

// A trace with its pauses taken out: the bytes as they reach the far end.
std::string without_pauses(const std::string &trace);

} // namespace harness
