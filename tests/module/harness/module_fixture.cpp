// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
#include "harness/module_fixture.h"

#include <cstdio>
#include <dlfcn.h>

#include "support/frame_decoder.h"

#ifndef TAVO_MODULE_PATH
#error "TAVO_MODULE_PATH names the module under test"
#endif

namespace harness {

// Gives each test a freshly loaded module, its stderr caught and its writes and sleeps recorded.
// The stderr catch comes before the load so that output during loading is kept, and recording is
// armed last so that loading leaves no events. TearDown undoes this in reverse and shows the
// caught text only when the test failed.
void ModuleTest::SetUp()
{
    auto caught = tavo::ModuleStderr::open();
    ASSERT_TRUE(caught) << caught.refusal().text;
    stderr_ = std::move(*caught);
    ASSERT_TRUE(stderr_->catch_lines());
    load();
    arm();
}

void ModuleTest::TearDown()
{
    disarm();
    unload();
    const std::string text = stderr_ != nullptr ? stderr_->release() : std::string();
    if (HasFailure() && !text.empty())
        std::fprintf(stderr, "module stderr:\n%s", text.c_str());
}

void ModuleTest::load()
{
    auto loaded = tavo::LoadedModule::open(TAVO_MODULE_PATH);
    ASSERT_TRUE(loaded) << loaded.refusal().text;
    module_ = std::move(*loaded);
    api = module_->api();
}

void ModuleTest::unload()
{
    if (module_ == nullptr)
        return;
    module_.reset();
    // The old pointers lead into the unloaded module, so they are cleared along with it.
    api = tavo::ModuleApi{};
    // Nothing may keep the module resident, or the next load would not start
    // from its load-time context.
    void *still = dlopen(TAVO_MODULE_PATH, RTLD_NOW | RTLD_NOLOAD);
    EXPECT_EQ(still, nullptr) << "module still loaded after dlclose";
    // A successful RTLD_NOLOAD open takes a reference of its own, which has to be given back.
    if (still != nullptr)
        dlclose(still);
}

void ModuleTest::reload()
{
    unload();
    load();
}

EntryPoint ModuleTest::entry(const char *name)
{
    void *sym = module_->symbol(name);
    // An ASSERT cannot be used in a function that returns a value, so a missing symbol is reported
    // and comes back as null.
    EXPECT_NE(sym, nullptr) << "module lacks " << name;
    return reinterpret_cast<EntryPoint>(sym);
}

void ModuleTest::bind(int32_t address, int32_t fd)
{
    ASSERT_EQ(api.set_address(fd, address), 0);
    // trace() needs the bound descriptor to tell expected writes from stray ones.
    line_fd_ = fd;
    clear();
}

void ModuleTest::clear() { arm(); }

std::string frame(int address, int command, int data1, int data2)
{
    const tavo::FrameBytes bytes = tavo::make_frame(address, command, data1, data2);
    return tavo::hex_bytes(bytes.data(), bytes.size());
}

std::string without_pauses(const std::string &trace)
{
    std::string out = trace;
    for (size_t at; (at = out.find(" ~")) != std::string::npos;)
        out.erase(at, 2);
    return out;
}

} // namespace harness
