// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
// The pad's map file: a table of good files with what they set, and of bad
// ones with the refusal each must give (its line, its key, what is allowed).
#include <fstream>
#include <functional>
#include <string>

#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

#include "ptz/input/map_file.h"
#include "tool_test_support.h"

namespace {

using tooltest::ScratchDir;
using tavo::pad::AxisRole;
using tavo::pad::ButtonRole;
using tavo::pad::PadMap;

// A good file and the check of the map read from it. The name is no input to the reader: it only
// labels failures.
struct Good {
    const char *name;
    const char *text;
    // Returns nothing, as the ASSERT_ macros inside need. A fatal failure there leaves only the
    // callback, so the loop in the test still goes on to the next file.
    std::function<void(const PadMap &)> check;
};

// Each literal of a text ends in \n and stands for one line of the file, so the line numbers
// expected below can be counted off the literals.
const Good kGood[] = {
    {"one pad by name, the gamepad layout with an inverted tilt and a slower pan",
     "# a ceiling camera\n"
     "[[pad]]\n"
     "name = \"Tavo Pad A\"\n"
     "address = 4\n"
     "[pad.axis.ABS_Y]\n"
     "invert = true\n"
     "[pad.axis.ABS_X]\n"
     "curve = 2\n"
     "max = 60\n"
     "dead_zone = 0.2\n",
     [](const PadMap &m) {
         // Fatal, because the next line indexes the list and would run past its end if no pad had
         // been read.
         ASSERT_EQ(m.pads.size(), 1U);
         const auto &p = m.pads[0];
         EXPECT_EQ(p.match.name, "Tavo Pad A");
         EXPECT_TRUE(p.match.phys.empty());
         EXPECT_EQ(p.address, 4);
         EXPECT_EQ(p.line, 2);
         // The text sets only invert for this axis. The role comes from the gamepad layout, which
         // a pad gets when it names none, so a table for an axis changes the keys it gives and
         // keeps the others.
         EXPECT_EQ(p.layout.axes.at(ABS_Y).role, AxisRole::Tilt);
         EXPECT_TRUE(p.layout.axes.at(ABS_Y).invert);
         // Written as the whole number 2 in the file: a curve need not have a decimal point, while
         // a max must not have one.
         EXPECT_EQ(p.layout.axes.at(ABS_X).curve, 2.0);
         EXPECT_EQ(p.layout.axes.at(ABS_X).max, 60);
         EXPECT_EQ(p.layout.axes.at(ABS_X).dead_zone, 0.2);
         EXPECT_EQ(p.layout.buttons.at(BTN_SOUTH).number, 1); // the rest is the gamepad's
     }},
    {"two pads, two cameras; no layout, zoom on an axis, buttons set and set to none",
     "[[pad]]\n"
     "phys = \"usb-1/input0\"\n"
     "uniq = \"00:11\"\n"
     "address = 1\n"
     "[[pad]]\n"
     "path = \"/dev/input/event7\"\n"
     "address = 128\n"
     "layout = \"none\"\n"
     "axis.ABS_RY = { role = \"zoom\" }\n"
     "axis.ABS_THROTTLE = { role = \"focus near\" }\n"
     "[pad.button]\n"
     "BTN_TRIGGER = \"stop\"\n"
     "BTN_THUMB = \"preset 255\"\n"
     "BTN_TOP = \"save\"\n"
     "BTN_BASE = \"iris open\"\n"
     "BTN_BASE2 = \"camera 3\"\n"
     "BTN_SOUTH = \"none\"\n",
     [](const PadMap &m) {
         ASSERT_EQ(m.pads.size(), 2U);
         EXPECT_EQ(m.pads[0].match.phys, "usb-1/input0");
         EXPECT_EQ(m.pads[0].match.uniq, "00:11");
         EXPECT_EQ(m.pads[1].match.path, "/dev/input/event7");
         EXPECT_EQ(m.pads[1].address, 128);
         EXPECT_EQ(m.pads[1].line, 5);
         const auto &l = m.pads[1].layout;
         EXPECT_EQ(l.axes.size(), 2U);
         // Five buttons with a role and BTN_SOUTH: a button set to "none" keeps an entry with the
         // role None, and is not dropped from the layout.
         EXPECT_EQ(l.buttons.size(), 6U) << "no button of the gamepad's layout";
         EXPECT_EQ(l.axes.at(ABS_RY).role, AxisRole::Zoom);
         EXPECT_EQ(l.axes.at(ABS_THROTTLE).role, AxisRole::FocusNear);
         EXPECT_EQ(l.buttons.at(BTN_TRIGGER).role, ButtonRole::Stop);
         EXPECT_EQ(l.buttons.at(BTN_THUMB).role, ButtonRole::Preset);
         // The top of the range 0..255; preset 300 is among the refused files.
         EXPECT_EQ(l.buttons.at(BTN_THUMB).number, 255);
         EXPECT_EQ(l.buttons.at(BTN_TOP).role, ButtonRole::Save);
         EXPECT_EQ(l.buttons.at(BTN_BASE).role, ButtonRole::IrisOpen);
         EXPECT_EQ(l.buttons.at(BTN_BASE2).role, ButtonRole::Camera);
         EXPECT_EQ(l.buttons.at(BTN_BASE2).number, 3);
         EXPECT_EQ(l.buttons.at(BTN_SOUTH).role, ButtonRole::None);
     }},
    {"a pad with no match and no address: the first pad, camera --address",
     "[[pad]]\n[pad.axis.ABS_Z]\nrole = \"none\"\n",
     [](const PadMap &m) {
         ASSERT_EQ(m.pads.size(), 1U);
         // With none of name, phys, uniq and path given, any() is true: it tells that the pad
         // matches whichever is there, not that some field is set.
         EXPECT_TRUE(m.pads[0].match.any());
         EXPECT_FALSE(m.pads[0].address);
         EXPECT_EQ(m.pads[0].layout.axes.at(ABS_Z).role, AxisRole::None);
     }},
};

// A faulty file and how its refusal must begin. One fault to a text keeps it clear which rule gave
// the refusal.
struct Bad {
    const char *name;
    const char *text;
    const char *refusal;
};

const Bad kBad[] = {
    {"empty", "", "line 1: pad: the file needs one [[pad]] table or more"},
    {"not TOML", "[[pad]\nname = 1\n", "line 1: TOML: "},
    {"an unknown key at the top", "[[pad]]\n[camera]\nx = 1\n", "line 2: camera: unknown key; the keys of the file are pad"},
    {"pad as a plain table", "[pad]\nname = \"x\"\n", "line 1: pad: the file needs one [[pad]] table or more"},
    {"an unknown key of a pad", "[[pad]]\nname = \"x\"\ncolour = 3\n",
     "line 3: pad[1].colour: unknown key; the keys of a pad are name, phys, uniq, path, address, layout, axis, button"},
    {"a name that is no string", "[[pad]]\nname = 3\n", "line 2: pad[1].name: must be a string in quotes"},
    {"address 0", "[[pad]]\naddress = 0\n", "line 2: pad[1].address: 0 is not in 1..128"},
    {"address as a string", "[[pad]]\naddress = \"2\"\n", "line 2: pad[1].address: must be a whole number, 1..128"},
    {"an unknown layout", "[[pad]]\nlayout = \"xbox\"\n",
     "line 2: pad[1].layout: \"xbox\" is no layout; it may be \"gamepad\" or \"none\""},
    {"an axis the kernel has no name for", "[[pad]]\n[pad.axis.ABS_Q]\nrole = \"pan\"\n",
     "line 2: pad[1].axis.ABS_Q: unknown name; the kernel's ABS_ names"},
    {"a button's name for an axis", "[[pad]]\n[pad.axis.BTN_SOUTH]\nrole = \"pan\"\n",
     "line 2: pad[1].axis.BTN_SOUTH: unknown name"},
    {"an unknown key of an axis", "[[pad]]\n[pad.axis.ABS_X]\nspeed = 3\n",
     "line 3: pad[1].axis.ABS_X.speed: unknown key; the keys of an axis are role, invert, dead_zone, curve, max"},
    {"an unknown role", "[[pad]]\n[pad.axis.ABS_X]\nrole = \"spin\"\n",
     "line 3: pad[1].axis.ABS_X.role: \"spin\" is no role; an axis may be \"none\", \"pan\", \"tilt\""},
    {"a dead zone too wide", "[[pad]]\n[pad.axis.ABS_X]\ndead_zone = 1.5\n",
     "line 3: pad[1].axis.ABS_X.dead_zone: 1.5 is not in 0..0.95"},
    {"a curve too steep", "[[pad]]\n[pad.axis.ABS_X]\ncurve = 9\n", "line 3: pad[1].axis.ABS_X.curve: 9 is not in 0.25..4"},
    {"a maximum of 0", "[[pad]]\n[pad.axis.ABS_X]\nmax = 0\n", "line 3: pad[1].axis.ABS_X.max: 0 is not in 1..100"},
    {"a maximum with a fraction", "[[pad]]\n[pad.axis.ABS_X]\nmax = 50.5\n",
     "line 3: pad[1].axis.ABS_X.max: must be a whole number, 1..100"},
    {"invert as a word", "[[pad]]\n[pad.axis.ABS_X]\ninvert = \"yes\"\n",
     "line 3: pad[1].axis.ABS_X.invert: must be true or false"},
    {"an axis that is no table", "[[pad]]\naxis = 3\n", "line 2: pad[1].axis: must be a table keyed by ABS_ names"},
    {"a preset past 255", "[[pad]]\n[pad.button]\nBTN_SOUTH = \"preset 300\"\n",
     "line 3: pad[1].button.BTN_SOUTH: \"preset 300\": 300 is not in 0..255; a button may be \"preset N\""},
    {"a camera no address reaches", "[[pad]]\n[pad.button]\nBTN_MODE = \"camera 0\"\n",
     "line 3: pad[1].button.BTN_MODE: \"camera 0\": address 0 is not in 1..128; a button may be"},
    {"a role only an axis has", "[[pad]]\n[pad.button]\nBTN_SOUTH = \"pan\"\n",
     "line 3: pad[1].button.BTN_SOUTH: \"pan\" is no role; a button may be"},
    {"the second pad's fault names it", "[[pad]]\naddress = 1\n\n[[pad]]\naddress = 300\n",
     "line 5: pad[2].address: 300 is not in 1..128"},
};

TEST(PadMapFile, GoodFilesSetWhatTheySay)
{
    for (const Good &g : kGood) {
        // Adds the file's name to failures reported from inside check, which does not know which
        // entry it belongs to.
        SCOPED_TRACE(g.name);
        const auto map = tavo::pad::read_pad_map(g.text);
        // Must come before the map is dereferenced below, as a refused file has no map to look at.
        // It ends the whole test, not just this entry.
        ASSERT_TRUE(map) << map.refusal().text;
        g.check(*map);
    }
}

TEST(PadMapFile, BadFilesAreRefusedWithTheirLineKeyAndWhatIsAllowed)
{
    for (const Bad &b : kBad) {
        const auto map = tavo::pad::read_pad_map(b.text);
        ASSERT_FALSE(map) << b.name;
        // Searching backwards from position 0 can match only at position 0, so this tests for a
        // prefix; text after it is accepted.
        EXPECT_EQ(map.refusal().text.rfind(b.refusal, 0), 0U)
            << b.name << ": " << map.refusal().text << "\n  wanted: " << b.refusal << "...";
    }
}

// The size limit, read from text and from a file: a good map file of
// exactly the limit is taken, one byte more is refused unread.
TEST(PadMapFile, AFileOfTheLimitIsTakenOneByteMoreIsRefused)
{
    const std::string pad = "[[pad]]\naddress = 3\n";
    ScratchDir dir;
    for (const size_t size : {tavo::pad::kMapFileLimit, tavo::pad::kMapFileLimit + 1}) {
        // The filler is a TOML comment, so the file stays valid and only its size can get it
        // refused. The 2 is for the # and the last newline: 65536 bytes take 20 of pad, 65514 dots
        // and those two.
        const std::string text = pad + "#" + std::string(size - pad.size() - 2, '.') + "\n";
        ASSERT_EQ(text.size(), size);
        const std::string path = dir / ("map-" + std::to_string(size) + ".toml");
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before load_pad_map opens it.
        std::ofstream(path) << text;
        const auto read = tavo::pad::read_pad_map(text);
        const auto loaded = tavo::pad::load_pad_map(path);
        if (size == tavo::pad::kMapFileLimit) {
            ASSERT_TRUE(read) << read.refusal().text;
            ASSERT_TRUE(loaded) << loaded.refusal().text;
            EXPECT_EQ(loaded->pads.at(0).address, 3);
            continue;
        }
        ASSERT_FALSE(read);
        // No line or key here, unlike the other refusals: the size is a fault of the whole text.
        // Loading from a file puts the path in front of the same words.
        EXPECT_EQ(read.refusal().text, "longer than 65536 bytes");
        ASSERT_FALSE(loaded);
        EXPECT_EQ(loaded.refusal().text, path + ": longer than 65536 bytes");
    }
}

} // namespace
