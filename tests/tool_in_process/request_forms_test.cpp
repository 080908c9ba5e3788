// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
// The request table row by row: every form a person may type, the entry
// point and value it calls, whether it takes --for, and the frames the module
// puts on the line for it, spelled as literal hex; the bench's model of the
// module must predict the same.
#include <chrono>
#include <fcntl.h>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "ptz/input/requests.h"
#include "ptz/base/module_calls.h"
#include "ptz/base/process/signal_rule.h"
#include "support/module_loader.h"
#include "support/module_model.h"
#include "tool_test_support.h"

namespace {

using tavo::Motion;

// What a row's request must do, on a line bound to address 1 at speed code 3
// with the menu closed (or after the request in `after`, whose frames are
// not counted).
struct Row {
    const char *typed;
    const char *entry_point; // nullptr: nothing is called
    int32_t value;
    int32_t result;
    bool holds; // "--for DURATION" may follow
    std::vector<const char *> frames;
    Motion motion;
    const char *after = nullptr;
};

// The stop sequence: both axes halted, then zoom, focus and iris stopped.
#define STOP_FRAMES                                                                                                    \
    "01 00 13 00 00 12", "01 00 14 00 00 15", "01 00 24 04 00 21", "01 00 25 04 00 20", "01 00 23 05 00 27"

const Row kRows[] = {
    {"speed 0", "ptz_set_speed", 0, 0, false, {}, Motion::Same},
    {"speed 100", "ptz_set_speed", 100, 0, false, {}, Motion::Same},
    {"move left", "ptz_set_move", 0x1, 1, true, {"01 00 18 02 03 18"}, Motion::Drive},
    {"move right", "ptz_set_move", 0x2, 1, true, {"01 00 18 03 03 19"}, Motion::Drive},
    {"move up", "ptz_set_move", 0x4, 1, true, {"01 00 18 01 03 1B"}, Motion::Drive},
    {"move down", "ptz_set_move", 0x8, 1, true, {"01 00 18 00 03 1A"}, Motion::Drive},
    {"move up-left", "ptz_set_move", 0x5, 1, true, {"01 00 18 02 03 18", "01 00 18 01 03 1B"}, Motion::Drive},
    {"move up-right", "ptz_set_move", 0x6, 1, true, {"01 00 18 03 03 19", "01 00 18 01 03 1B"}, Motion::Drive},
    {"move down-left", "ptz_set_move", 0x9, 1, true, {"01 00 18 02 03 18", "01 00 18 00 03 1A"}, Motion::Drive},
    {"move down-right", "ptz_set_move", 0xA, 1, true, {"01 00 18 03 03 19", "01 00 18 00 03 1A"}, Motion::Drive},
    {"move up", "ptz_set_move", 0x4, 1, true, {"01 00 28 02 00 2B", "01 00 28 FF 00 D6"}, Motion::Same, "menu open"},
    {"move down-left", "ptz_set_move", 0x9, 1, true, {"01 00 28 06 00 2F"}, Motion::Same, "menu open"},
    {"move down-right", "ptz_set_move", 0xA, 1, true, {"01 00 28 05 00 2C"}, Motion::Same, "menu open"},
    {"move up-right", "ptz_set_move", 0x6, 1, true, {}, Motion::Same, "menu open"},
    {"stop", "ptz_set_move", 0, 1, false, {STOP_FRAMES}, Motion::Still},
    {"zoom in", "ptz_set_control", 0x10, 1, false, {"01 00 24 01 00 24"}, Motion::Lens},
    {"zoom out", "ptz_set_control", 0x20, 1, false, {"01 00 24 00 00 25"}, Motion::Lens},
    {"focus near", "ptz_set_control", 0x40, 1, false, {"01 00 25 00 00 24"}, Motion::Lens},
    {"focus far", "ptz_set_control", 0x80, 1, false, {"01 00 25 01 00 25"}, Motion::Lens},
    {"iris open", "ptz_set_control", 0x200, 1, false, {"01 00 23 03 00 21"}, Motion::Lens},
    {"iris close", "ptz_set_control", 0x100, 1, false, {"01 00 23 02 00 20"}, Motion::Lens},
    {"lens stop", "ptz_set_control", 0, 1, false, {STOP_FRAMES}, Motion::Still},
    {"preset save 0", "ptz_preset_input", 0, -1, false, {"01 00 1D 00 00 1C"}, Motion::Same},
    {"preset save 255", "ptz_preset_input", 255, -1, false, {"01 00 1D 00 FF E3"}, Motion::Same},
    {"preset go 0", "ptz_preset_move", 0, 0, false,
     {"01 00 13 00 00 12", "01 00 14 00 00 15", "01 00 0B 0A 00 00", "01 00 0C 0A 00 07", "01 00 11 00 00 10"},
     Motion::Recall},
    {"preset go 255", "ptz_preset_move", 255, 255, false,
     {"01 00 13 00 00 12", "01 00 14 00 00 15", "01 00 0B 0A 00 00", "01 00 0C 0A 00 07", "01 00 11 00 FF EF"},
     Motion::Recall},
    {"scan 0", "ptz_autoscan", 0, 0, false, {"01 00 11 01 00 11"}, Motion::Scan},
    {"scan 6", "ptz_autoscan", 6, 0, false, {"01 00 11 01 06 17"}, Motion::Scan},
    {"menu open", "ptz_menu", 1, 0, false, {"01 00 28 04 00 2D"}, Motion::Same},
    {"menu close", "ptz_menu", 0, 0, false, {"01 00 28 05 11 3D"}, Motion::Same, "menu open"},
    {"wait 0", nullptr, 0, 0, false, {}, Motion::Same},
    {"wait 5ms", nullptr, 5, 0, false, {}, Motion::Same},
    {"address 1", "ptz_set_address", 1, 0, false, {}, Motion::Same},
    {"address 128", "ptz_set_address", 128, 0, false, {}, Motion::Same},
    {"move-bits 0x400", "ptz_set_move", 0x400, 0, false, {"01 00 11 01 FF EE"}, Motion::Scan},
    {"move-bits 0x800", "ptz_set_move", 0x800, 1, false, {STOP_FRAMES}, Motion::Still},
    {"move-bits -2147483648", "ptz_set_move", INT32_MIN, 1, false, {"01 00 18 03 03 19"}, Motion::Drive},
    {"move-bits 0xFFFFFFFF", "ptz_set_move", -1, 1, false, {"01 00 18 02 03 18", "01 00 18 01 03 1B"},
     Motion::Drive},
    {"control-bits 0x250", "ptz_set_control", 0x250, 1, false,
     {"01 00 24 01 00 24", "01 00 25 00 00 24", "01 00 23 03 00 21"}, Motion::Lens},
    {"control-bits 0x1", "ptz_set_control", 0x1, 0, false, {}, Motion::Same},
};

// The module loaded as a host loads it, on a pipe as its line.
class RequestForms : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto loaded = tavo::LoadedModule::open(tooltest::kModule);
        ASSERT_TRUE(loaded) << loaded.refusal().text;
        module_ = std::move(*loaded);
        tavo::install_signal_rule(); // the tool's, which the calls' deadline stands on
        auto calls = tavo::ModuleCalls::open(module_->api());
        ASSERT_TRUE(calls) << calls.refusal().text;
        calls_ = std::move(*calls);
    }

    // The module back at address 1 on the pipe, speed code 3, the menu
    // closed; the line emptied.
    void reset()
    {
        const tavo::ModuleApi &api = module_->api();
        ASSERT_EQ(api.menu(0), 0);
        ASSERT_EQ(api.set_speed(40), 0);
        ASSERT_EQ(api.set_address(line(), 1), 0);
        heard();
    }

    // The frames on the line since the last look, in hex.
    std::vector<std::string> heard()
    {
        std::vector<uint8_t> bytes;
        uint8_t buf[512];
        for (ssize_t n = read(line_.read_end(), buf, sizeof buf); n > 0; n = read(line_.read_end(), buf, sizeof buf))
            bytes.insert(bytes.end(), buf, buf + n);
        std::vector<std::string> frames;
        for (size_t at = 0; at < bytes.size(); at += tavo::kFrameBytes)
            frames.push_back(tavo::hex_bytes(bytes.data() + at, std::min(tavo::kFrameBytes, bytes.size() - at)));
        return frames;
    }

    // The calls of the request's plan, made at once: what a hold or a wait
    // waits for is the session's to keep.
    std::vector<tavo::CallRecord> make(const tavo::Request &r)
    {
        std::vector<tavo::CallRecord> calls;
        for (const tavo::Step &s : tavo::plan(r))
            if (s.call)
                calls.push_back(calls_->call(*s.call, s.argument, tavo::CallLine{line(), 0}));
        return calls;
    }

    int line() const { return line_.write_end(); }

    std::unique_ptr<tavo::LoadedModule> module_;
    std::unique_ptr<tavo::ModuleCalls> calls_;
    tooltest::Pipe line_{O_NONBLOCK};
};

TEST_F(RequestForms, EachFormCallsItsEntryPointWithItsValueAndPutsItsFramesOnTheLine)
{
    std::set<const tavo::RequestForm *> covered;
    for (const Row &row : kRows) {
        SCOPED_TRACE(std::string(row.typed) + (row.after != nullptr ? std::string(" after ") + row.after : ""));
        reset();
        tavo::HostState model;
        model.fd = line();
        model.address = 1;
        if (row.after != nullptr) {
            const auto first = tavo::parse_request(row.after);
            ASSERT_TRUE(first) << first.refusal().text;
            for (const tavo::CallRecord &c : make(*first))
                tavo::predict(c.call, c.argument, model);
            heard();
        }
        const auto r = tavo::parse_request(row.typed);
        ASSERT_TRUE(r) << r.refusal().text;
        covered.insert(r->form);
        EXPECT_EQ(r->value, row.value);
        EXPECT_EQ(r->form->call.has_value(), row.entry_point != nullptr);
        EXPECT_EQ(static_cast<bool>(tavo::parse_request(std::string(row.typed) + " --for 10ms")), row.holds);

        const std::vector<tavo::CallRecord> calls = make(*r);
        const std::vector<std::string> frames = heard();
        EXPECT_EQ(frames, std::vector<std::string>(row.frames.begin(), row.frames.end()));
        if (row.entry_point == nullptr) {
            EXPECT_TRUE(calls.empty());
            continue;
        }
        ASSERT_EQ(calls.size(), 1u);
        const tavo::CallRecord &c = calls[0];
        EXPECT_EQ(tavo::entry_point_name(c.call), std::string(row.entry_point));
        EXPECT_EQ(c.argument, row.value);
        EXPECT_EQ(c.result, row.result);
        EXPECT_EQ(c.module_stderr, "");
        if (c.call == tavo::Call::SetAddress) {
            EXPECT_EQ(c.fd, line()) << "the descriptor bound is the line's";
        }

        // The bench's model of the module reads the protocol the same way.
        const tavo::Prediction p = tavo::predict(c.call, c.argument, model);
        EXPECT_EQ(tooltest::hex(p.frames), frames);
        EXPECT_EQ(p.result, row.result);
        EXPECT_EQ(p.motion, row.motion);
    }
    for (const tavo::RequestForm &f : tavo::request_forms())
        EXPECT_EQ(covered.count(&f), 1u) << "no row for \"" << tavo::spelled(f) << "\"";
}

// What a front end makes is what a person types: each typed request is the
// form, value and text its words parse to.
TEST(TypedRequests, EachIsTheRequestItsWordsParseTo)
{
    using namespace tavo::requests;
    using tavo::Direction;
    using tavo::LensDrive;
    using std::chrono::milliseconds;
    const std::vector<tavo::Request> typed = {
        speed(60), move(Direction::Left), move(Direction::Right), move(Direction::Up), move(Direction::Down),
        move(Direction::UpLeft), move(Direction::UpRight), move(Direction::DownLeft), move(Direction::DownRight),
        move_for(Direction::DownLeft, milliseconds(250)), stop(), lens(LensDrive::ZoomIn), lens(LensDrive::ZoomOut),
        lens(LensDrive::FocusNear), lens(LensDrive::FocusFar), lens(LensDrive::IrisOpen), lens(LensDrive::IrisClose),
        lens_stop(), preset_save(7), preset_go(255), scan(6), menu(true), menu(false), wait(milliseconds(40)),
        address(128)};
    const std::vector<std::string> words = {
        "speed 60", "move left", "move right", "move up", "move down", "move up-left", "move up-right",
        "move down-left", "move down-right", "move down-left --for 250ms", "stop", "zoom in", "zoom out",
        "focus near", "focus far", "iris open", "iris close", "lens stop", "preset save 7", "preset go 255",
        "scan 6", "menu open", "menu close", "wait 40ms", "address 128"};
    ASSERT_EQ(typed.size(), words.size());
    for (size_t i = 0; i < typed.size(); ++i) {
        const auto parsed = tavo::parse_request(words[i]);
        ASSERT_TRUE(parsed) << parsed.refusal().text;
        EXPECT_EQ(typed[i].text, words[i]);
        EXPECT_EQ(typed[i].form, parsed->form) << words[i];
        EXPECT_EQ(typed[i].value, parsed->value) << words[i];
        EXPECT_EQ(typed[i].hold, parsed->hold) << words[i];
    }
}

// A plan is the request's steps: a call, a wait with no call, or a timed
// move's drive and then its stop after the hold.
TEST(Plans, EachRequestIsItsStepsAndAWaitCallsNothing)
{
    using Kind = tavo::Step::Kind;
    const auto steps = [](const std::string &words) {
        const auto r = tavo::parse_request(words);
        EXPECT_TRUE(r) << words;
        std::string out;
        for (const tavo::Step &s : tavo::plan(*r))
            out += std::string(out.empty() ? "" : ", ") +
                   (s.kind == Kind::Call   ? "call " + std::string(tavo::entry_point_name(*s.call)) + "(" + std::to_string(s.argument) + ")"
                    : s.kind == Kind::Wait ? "wait " + std::to_string(s.time.count()) + (s.call ? " with a call" : "")
                                           : "hold " + std::to_string(s.time.count()) + " then " +
                                                 tavo::entry_point_name(*s.call) + "(" + std::to_string(s.argument) + ")");
        return out;
    };
    EXPECT_EQ(steps("move up-left --for 1.5s"), "call ptz_set_move(5), hold 1500 then ptz_set_move(0)");
    EXPECT_EQ(steps("move up-left"), "call ptz_set_move(5)");
    EXPECT_EQ(steps("wait 300"), "wait 300");
    EXPECT_EQ(steps("lens stop"), "call ptz_set_control(0)");
    EXPECT_EQ(steps("address 9"), "call ptz_set_address(9)");
    EXPECT_EQ(steps("preset go 4"), "call ptz_preset_move(4)");
}

TEST_F(RequestForms, AHeldMoveIsTheMoveThenTheStop)
{
    const auto r = tavo::parse_request("move down-left --for 0");
    ASSERT_TRUE(r) << r.refusal().text;
    EXPECT_EQ(r->hold, std::chrono::milliseconds(0));
    reset();
    const std::vector<tavo::CallRecord> calls = make(*r);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].argument, 0x9);
    EXPECT_EQ(calls[1].call, tavo::Call::SetMove);
    EXPECT_EQ(calls[1].argument, 0);
    EXPECT_EQ(heard(), (std::vector<std::string>{"01 00 18 02 03 18", "01 00 18 00 03 1A", STOP_FRAMES}));
}

// What the module says of a call is that call's alone: the next call
// starts with nothing caught.
TEST_F(RequestForms, WhatTheModuleSaysBelongsToTheCallItSaidItIn)
{
    reset();
    // Bound to the pipe's read end, the module cannot write its frames there.
    ASSERT_EQ(module_->api().set_address(line_.read_end(), 1), 0);
    const std::vector<tavo::CallRecord> failed = make(tavo::requests::stop());
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_NE(failed[0].module_stderr.find("write: "), std::string::npos) << failed[0].module_stderr;
    reset();
    const std::vector<tavo::CallRecord> next = make(tavo::requests::lens(tavo::LensDrive::ZoomIn));
    ASSERT_EQ(next.size(), 1u);
    EXPECT_EQ(next[0].module_stderr, "");
    EXPECT_EQ(heard(), std::vector<std::string>{"01 00 24 01 00 24"});
}

} // namespace
