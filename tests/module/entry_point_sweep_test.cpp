// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
// Every entry point with the values at the edges of its ranges, in every
// state the driver context can be in: results as documented, frames only
// where a request is due, and nothing else on the line.
#include <climits>
#include <vector>

#include "harness/module_fixture.h"
#include "support/module_model.h"

namespace {

using tavo::Call;
using tavo::HostState;

const int32_t kValues[] = {INT_MIN, INT_MIN + 1, -129, -2, -1, 0, 1, 2, 6, 7, 10, 11, 30, 31, 50, 51, 70, 71,
                           80, 81, 90, 91, 100, 101, 127, 128, 129, 255, 256, 0x3F0, 0x400, 0x401, 0x800, 0xC00,
                           0xFFFF, INT_MAX - 1, INT_MAX};

enum class State { Unbound, Bound, DescriptorZero, MenuOpen };
const State kStates[] = {State::Unbound, State::Bound, State::DescriptorZero, State::MenuOpen};

const char *name(State s)
{
    switch (s) {
    case State::Unbound: return "unbound";
    case State::Bound: return "bound";
    case State::DescriptorZero: return "descriptor 0";
    default: return "menu open";
    }
}

// Every entry point that takes one value, the unoffered ones included, in
// the order of the loader's list.
std::vector<Call> one_value_calls(const tavo::ModuleApi &api)
{
    std::vector<Call> out;
    for (const tavo::EntryPoint &e : tavo::kEntryPoints)
        if (api.one_value(e.call) != nullptr)
            out.push_back(e.call);
    return out;
}

class EntryPointSweep : public harness::ModuleTest {
protected:
    // Loads the module afresh and brings it into the state; returns what the
    // host knows of it.
    HostState enter(State s)
    {
        reload();
        HostState host;
        if (s == State::Bound || s == State::MenuOpen) {
            bind(1);
            host.fd = harness::kLine;
            host.address = 1;
        } else if (s == State::DescriptorZero) {
            bind(1, 0);
            host.fd = 0;
            host.address = 1;
        }
        if (s == State::MenuOpen) {
            EXPECT_EQ(api.menu(1), 0);
            host.menu_open = true;
        }
        clear();
        return host;
    }

    // The bytes that reached the line since the last clear(), pauses left out.
    std::string written() const
    {
        std::string out;
        for (const harness::LineEvent &e : harness::events()) {
            if (e.kind != harness::LineEvent::Write)
                continue;
            char piece[8];
            std::snprintf(piece, sizeof piece, "%s%02X", out.empty() ? "" : " ", e.byte);
            out += piece;
        }
        return out;
    }

    static std::string joined(const std::vector<tavo::FrameBytes> &frames)
    {
        std::string out;
        for (const auto &f : frames)
            out += (out.empty() ? "" : " ") + tavo::hex_bytes(f.data(), f.size());
        return out;
    }
};

TEST_F(EntryPointSweep, ResultsAndFramesInEveryState)
{
    // The results and frames the bench's reading predicts, for every value.
    for (State state : kStates) {
        for (const Call c : one_value_calls(api)) {
            const char *n = tavo::entry_point_name(c);
            for (int32_t v : kValues) {
                HostState host = enter(state);
                const tavo::Prediction want = tavo::predict(c, v, host);
                EXPECT_EQ(entry(n)(v), want.result) << n << "(" << v << ") " << name(state);
                EXPECT_EQ(written(), joined(want.frames)) << n << "(" << v << ") " << name(state);
                EXPECT_EQ(stderr_text(), "");
            }
        }
    }
}

TEST_F(EntryPointSweep, AddressAtEveryEdgeInEveryState)
{
    for (State state : kStates) {
        for (int32_t fd : {INT_MIN, -1, 0, 1, harness::kLine, INT_MAX}) {
            for (int32_t address : kValues) {
                HostState host = enter(state);
                const int32_t want = tavo::model::set_address(fd, address, host).result;
                EXPECT_EQ(api.set_address(fd, address), want) << fd << ", " << address << " " << name(state);
                EXPECT_EQ(written(), "");
            }
        }
    }
}

TEST_F(EntryPointSweep, UnofferedAndDescriptionsInEveryState)
{
    for (State state : kStates) {
        enter(state);
        for (const char *n : tavo::kUnofferedEntryPoints)
            for (int32_t v : kValues)
                EXPECT_EQ(entry(n)(v), -1) << n << "(" << v << ") " << name(state);
        module_info info;
        module_config config;
        api.get_module_info(&info);
        api.get_module_config(&config);
        api.get_module_info(nullptr);
        api.get_module_config(nullptr);
        for (int32_t v : {INT_MIN, -1})
            api.delay_usec(v);
        EXPECT_EQ(trace(), "") << name(state);
    }
}

} // namespace
