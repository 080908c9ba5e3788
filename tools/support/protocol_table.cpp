// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
#include "support/protocol_table.h"

#include <algorithm>

namespace tavo::protocol {

// Turns the camera protocol into two constant tables, one of command codes and one of frame
// meanings, and answers questions from them in both directions. Reading a frame looks up its code
// first, then searches the meanings for a row that fits both data bytes, and falls back to the
// nearest description with a note when none does. The reverse lookup searches the same meanings by
// act, part and way. Results hold pointers into the tables, which stay valid because the tables
// are built once and are constant.
int sign(Way way)
{
    switch (way) {
    case Way::Right:
    case Way::Up:
    case Way::In:
    case Way::Far:
    case Way::Open:
        return 1;
    case Way::None:
        return 0;
    // Covers left, down, both down diagonals, out, near and close. A new Way lands here too unless
    // it is given a case, so a forward one must be added above.
    default:
        return -1;
    }
}

const char *way_name(Way way)
{
    switch (way) {
    case Way::Left: return "left";
    case Way::Right: return "right";
    case Way::Up: return "up";
    case Way::Down: return "down";
    case Way::DownLeft: return "down-left";
    case Way::DownRight: return "down-right";
    case Way::In: return "in";
    case Way::Out: return "out";
    case Way::Near: return "near";
    case Way::Far: return "far";
    case Way::Open: return "open";
    case Way::Close: return "close";
    // Way::None and any value outside the enum end here, so the result is never null.
    default: return "none";
    }
}

const std::vector<CommandInfo> &commands()
{
    // Built on the first call and never resized, so the addresses find_command returns hold for
    // the rest of the program.
    static const std::vector<CommandInfo> table = {
        {kPrepareRecall1, "CMD_SETUP_1", "prepare recall, first step"},
        {kPrepareRecall2, "CMD_SETUP_2", "prepare recall, second step"},
        {kRun, "CMD_RUN", "recall a preset or run a scan"},
        {kHaltPan, "CMD_HALT_1", "halt pan"},
        {kHaltTilt, "CMD_HALT_2", "halt tilt"},
        {kDrive, "CMD_DRIVE", "drive pan or tilt"},
        {kStorePreset, "CMD_PRESET_INPUT", "store a preset"},
        {kIris, "CMD_LENS_3", "iris"},
        {kZoom, "CMD_LENS_1", "zoom"},
        {kFocus, "CMD_LENS_2", "focus"},
        {kMenu, "CMD_MENU", "camera menu"},
    };
    return table;
}

const std::vector<Meaning> &meanings()
{
    // Listed in the order a reader looks for a match: the first row whose
    // code, data 1 and data 2 range fit is what a frame means.
    static const std::vector<Meaning> table = {
        {kPrepareRecall1, kPrepareRecallData, 0, 0, Act::PrepareRecall, Part::None, Way::None, "prepare recall (1)"},
        {kPrepareRecall2, kPrepareRecallData, 0, 0, Act::PrepareRecall, Part::None, Way::None, "prepare recall (2)"},

        {kRun, kRunPreset, 0, 255, Act::RecallPreset, Part::None, Way::None, "recall preset {}"},
        {kRun, kRunScan, kScanLow, kScanHigh, Act::RunScan, Part::None, Way::None, "run scan {}"},
        {kRun, kRunScan, kMotionScan, kMotionScan, Act::RunScan, Part::None, Way::None, "run scan {}"},
        {kStorePreset, 0, 0, 255, Act::StorePreset, Part::None, Way::None, "store preset {}"},

        {kHaltPan, 0, 0, 0, Act::Halt, Part::Pan, Way::None, "halt pan"},
        {kHaltTilt, 0, 0, 0, Act::Halt, Part::Tilt, Way::None, "halt tilt"},
        {kDrive, 2, kSpeedCodeLow, kSpeedCodeHigh, Act::Drive, Part::Pan, Way::Left, "drive pan left, speed code {}"},
        {kDrive, 3, kSpeedCodeLow, kSpeedCodeHigh, Act::Drive, Part::Pan, Way::Right, "drive pan right, speed code {}"},
        {kDrive, 1, kSpeedCodeLow, kSpeedCodeHigh, Act::Drive, Part::Tilt, Way::Up, "drive tilt up, speed code {}"},
        {kDrive, 0, kSpeedCodeLow, kSpeedCodeHigh, Act::Drive, Part::Tilt, Way::Down, "drive tilt down, speed code {}"},

        {kZoom, 1, 0, 0, Act::Drive, Part::Zoom, Way::In, "zoom in"},
        {kZoom, 0, 0, 0, Act::Drive, Part::Zoom, Way::Out, "zoom out"},
        {kZoom, 4, 0, 0, Act::Halt, Part::Zoom, Way::None, "zoom stop"},
        {kFocus, 0, 0, 0, Act::Drive, Part::Focus, Way::Near, "focus near"},
        {kFocus, 1, 0, 0, Act::Drive, Part::Focus, Way::Far, "focus far"},
        {kFocus, 4, 0, 0, Act::Halt, Part::Focus, Way::None, "focus stop"},
        {kIris, 3, 0, 0, Act::Drive, Part::Iris, Way::Open, "iris open"},
        {kIris, 2, 0, 0, Act::Drive, Part::Iris, Way::Close, "iris close"},
        {kIris, 5, 0, 0, Act::Halt, Part::Iris, Way::None, "iris stop"},

        {kMenu, 4, 0, 0, Act::MenuOpen, Part::Menu, Way::None, "menu open"},
        {kMenu, 5, kMenuCloseData, kMenuCloseData, Act::MenuClose, Part::Menu, Way::None, "menu close"},
        {kMenu, 0, 0, 0, Act::MenuKey, Part::Menu, Way::Left, "menu key left"},
        {kMenu, 1, 0, 0, Act::MenuKey, Part::Menu, Way::Right, "menu key right"},
        {kMenu, 2, 0, 0, Act::MenuKey, Part::Menu, Way::Up, "menu key up"},
        {kMenu, 3, 0, 0, Act::MenuKey, Part::Menu, Way::Down, "menu key down"},
        {kMenu, 5, 0, 0, Act::MenuKey, Part::Menu, Way::DownRight, "menu key down-right"},
        {kMenu, 6, 0, 0, Act::MenuKey, Part::Menu, Way::DownLeft, "menu key down-left"},
        {kMenu, 255, 0, 0, Act::MenuRelease, Part::Menu, Way::None, "menu key release"},
    };
    return table;
}

const CommandInfo *find_command(uint8_t code)
{
    const auto &all = commands();
    const auto at = std::find_if(all.begin(), all.end(), [&](const CommandInfo &c) { return c.code == code; });
    // The address is of the row inside the static table, not of a copy.
    return at == all.end() ? nullptr : &*at;
}

namespace {

std::string fill(const char *words, uint8_t data2)
{
    std::string s = words;
    const size_t at = s.find("{}");
    // Rows without a placeholder pass through unchanged. Only the first one is replaced, and
    // to_string widens the byte to int, so 7 becomes the digit "7" and not a control character.
    if (at != std::string::npos)
        s.replace(at, 2, std::to_string(data2));
    return s;
}

} // namespace

Reading read(uint8_t code, uint8_t data1, uint8_t data2)
{
    Reading r;
    // Set before the data are judged, so a known command with bad data still reports its name.
    r.command = find_command(code);
    if (r.command == nullptr) {
        r.words = "unknown command";
        r.note = "command code " + std::to_string(code) + " is not in the protocol";
        return r;
    }
    // The first row that fits code and data 1 but not data 2, kept to describe the frame if no
    // later row fits.
    const Meaning *same_data1 = nullptr;
    for (const Meaning &m : meanings()) {
        if (m.code != code || m.data1 != data1)
            continue;
        // Both ends are inclusive. Menu data 1 = 5 shows why the search goes on after a miss: data
        // 2 = 0 fails the close row (17) and then fits the down-right key.
        if (data2 >= m.data2_low && data2 <= m.data2_high) {
            r.meaning = &m;
            r.words = fill(m.words, data2);
            return r;
        }
        // Only the first near miss is kept: menu 5 with data 2 = 3 reads "menu close", noted as
        // outside 17 and 0.
        if (same_data1 == nullptr)
            same_data1 = &m;
    }
    if (same_data1 != nullptr) {
        r.words = fill(same_data1->words, data2);
        // A single-value range prints as one number: zoom 1 with data 2 = 5 gives "outside 0",
        // while drive 2 with data 2 = 9 gives "outside 1..7".
        r.note = "data 2 = " + std::to_string(data2) + " is outside " + std::to_string(same_data1->data2_low) +
                 (same_data1->data2_high != same_data1->data2_low ? ".." + std::to_string(same_data1->data2_high) : "");
        // Two rows can share a data 1 (scans 0..6 and 255): name them all.
        for (const Meaning &m : meanings())
            if (&m != same_data1 && m.code == code && m.data1 == data1)
                r.note += m.data2_high != m.data2_low
                              ? " and " + std::to_string(m.data2_low) + ".." + std::to_string(m.data2_high)
                              : " and " + std::to_string(m.data2_low);
        return r;
    }
    // The code is known but no row has this data 1, so only the command's general function can be
    // told: zoom with data 1 = 2 reads "zoom".
    r.words = std::string(r.command->function);
    r.note = "data 1 = " + std::to_string(data1) + " is not defined for " + r.command->name;
    return r;
}

std::optional<CodeAndData> frame_for(Act act, Part part, Way way)
{
    const auto &all = meanings();
    // The first row wins, so table order matters: PrepareRecall always yields the first step's
    // code, never the second's. Both scan rows give the same code and data 1.
    const auto at = std::find_if(all.begin(), all.end(),
                                 [&](const Meaning &m) { return m.act == act && m.part == part && m.way == way; });
    // Data 2 is left to the caller and can change the meaning: MenuClose gives menu 5, which
    // closes only with 17 and is the down-right key with 0.
    return at == all.end() ? std::nullopt : std::optional<CodeAndData>(CodeAndData{at->code, at->data1});
}

const std::vector<SpeedBand> &speed_bands()
{
    // Inclusive bands that meet without gaps or overlap, of unequal width: 75 falls in 71..80 and
    // gives code 5. Speed 0 gives code 1, not a halt, which has frames of its own.
    static const std::vector<SpeedBand> bands = {{0, 10, 1},  {11, 30, 2}, {31, 50, 3}, {51, 70, 4},
                                                 {71, 80, 5}, {81, 90, 6}, {91, 100, 7}};
    return bands;
}

} // namespace tavo::protocol
