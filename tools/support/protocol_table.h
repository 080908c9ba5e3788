// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
// The bench's own reading of the camera protocol, as data: every command
// code, what each data value means, and the range each field may take.
// The decoder, the describer, the virtual camera and the expected frames all
// read this table; the module keeps constants of its own, so a fault in
// either reading shows up as a disagreement between the two.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tavo::protocol {

// Command codes, byte 2 of a frame, named for what they do. The protocol's
// own CMD_ names are in the command table below.
enum Code : uint8_t {
    kPrepareRecall1 = 0x0B,
    kPrepareRecall2 = 0x0C,
    kRun = 0x11, // data 1 is the run mode
    kHaltPan = 0x13,
    kHaltTilt = 0x14,
    kDrive = 0x18,
    kStorePreset = 0x1D,
    kIris = 0x23,
    kZoom = 0x24,
    kFocus = 0x25,
    kMenu = 0x28,
};

// Data 1 of kRun.
enum RunMode : uint8_t { kRunPreset = 0, kRunScan = 1 };

// What a frame does, and to which part of the camera.
enum class Act : uint8_t { Drive, Halt, PrepareRecall, RecallPreset, RunScan, StorePreset, MenuOpen, MenuClose, MenuKey, MenuRelease };
enum class Part : uint8_t { None, Pan, Tilt, Zoom, Focus, Iris, Menu };
// Which way a drive or a menu key goes. The sign says which way a lens or
// an axis moves: right, up, in, far and open count as forward.
enum class Way : uint8_t { None, Left, Right, Up, Down, DownLeft, DownRight, In, Out, Near, Far, Open, Close };
int sign(Way way);
const char *way_name(Way way);

struct CommandInfo {
    uint8_t code;
    const char *name;     // the protocol's name, as logs show it
    const char *function; // what it drives, in words
};

// One meaning a frame can have: a command code with one data 1 value, and
// the data 2 values that go with it.
struct Meaning {
    uint8_t code;
    uint8_t data1;
    uint8_t data2_low, data2_high; // valid data 2 for this meaning
    Act act;
    Part part;
    Way way;
    const char *words; // what the camera is asked, "{}" standing for data 2
};

const std::vector<CommandInfo> &commands();
const std::vector<Meaning> &meanings();

// nullptr for a code outside the table.
const CommandInfo *find_command(uint8_t code);

// What a frame's command and data ask, or why they ask nothing the protocol
// defines.
struct Reading {
    const CommandInfo *command = nullptr; // nullptr: unknown command
    const Meaning *meaning = nullptr;     // nullptr: the data are outside the protocol
    std::string words;                    // always set: the meaning, or the best description
    std::string note;                     // set when the frame is outside the protocol
};
Reading read(uint8_t code, uint8_t data1, uint8_t data2);

// The code and data 1 that ask for this; nullopt when the protocol has no
// such frame (a menu key going up-left, say).
struct CodeAndData {
    uint8_t code;
    uint8_t data1;
};
std::optional<CodeAndData> frame_for(Act act, Part part, Way way = Way::None);

// The host's speeds 0 to 100 fall in seven bands, each with the speed code
// that drive frames carry.
struct SpeedBand {
    int low, high, code;
};
const std::vector<SpeedBand> &speed_bands();
constexpr int kSpeedCodeLow = 1, kSpeedCodeHigh = 7;
constexpr int kScanLow = 0, kScanHigh = 6;
constexpr int kMotionScan = 255; // the scan that the motion bit 0x400 runs
constexpr int kPrepareRecallData = 10;
constexpr int kMenuCloseData = 17;

} // namespace tavo::protocol
