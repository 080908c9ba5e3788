// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
// Text a person typed, shown back with every byte that would steer a
// terminal escaped (C0 and C1 controls, DEL, bytes that are no UTF-8), also
// lines held back while the joystick's screen is up.
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "ptz/base/process/reporter.h"
#include "tool_test_support.h"

namespace {

using namespace tooltest;

TEST(EchoedText, ControlBytesAndDelAreEscapedAndTextIsKept)
{
    struct Case {
        std::string typed, shown;
    };
    const Case cases[] = {
        {"move left", "move left"},
        {std::string("a\0b", 3), "a\\x00b"},
        {"\x1f~", "\\x1f~"},
        {"\x7f", "\\x7f"},                    // DEL
        {"\xc2\x7f", "\\xc2\\x7f"},           // a lead byte with no continuation
        {"\x80", "\\x80"},                    // C1 controls as raw bytes
        {"\x9b[2J", "\\x9b[2J"},
        {"\x9f", "\\x9f"},
        {"\xc2\x80", "\\xc2\\x80"},           // and as UTF-8 (U+0080, U+009F)
        {"\xc2\x9f", "\\xc2\\x9f"},
        {"\xc2\xa1", "\xc2\xa1"},             // U+00A1 on is text
        {"\xc3\xa9", "\xc3\xa9"},
        {"\xe2\x82\xac", "\xe2\x82\xac"},
        {"\xf0\x9f\x93\xb7", "\xf0\x9f\x93\xb7"},
        {"\xc0\xaf", "\\xc0\\xaf"},           // overlong
        {"\xed\xa0\x80", "\\xed\\xa0\\x80"}, // a surrogate
        {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"}, // past U+10FFFF
        {"\xe2\x82", "\\xe2\\x82"},           // cut short
    };
    for (const Case &c : cases)
        EXPECT_EQ(tavo::printable(c.typed), c.shown) << '"' << c.shown << '"';
}

std::string utf8(uint32_t cp)
{
    std::string s;
    if (cp < 0x800) {
        s += static_cast<char>(0xc0 | cp >> 6);
    } else if (cp < 0x10000) {
        s += static_cast<char>(0xe0 | cp >> 12);
        s += static_cast<char>(0x80 | (cp >> 6 & 0x3f));
    } else {
        s += static_cast<char>(0xf0 | cp >> 18);
        s += static_cast<char>(0x80 | (cp >> 12 & 0x3f));
        s += static_cast<char>(0x80 | (cp >> 6 & 0x3f));
    }
    s += static_cast<char>(0x80 | (cp & 0x3f));
    return s;
}

std::string escaped(const std::string &bytes)
{
    std::string s;
    char hex[8];
    for (const char c : bytes) {
        (void)std::snprintf(hex, sizeof hex, "\\x%02x", static_cast<unsigned char>(c));
        s += hex;
    }
    return s;
}

// A character that shows as a plain space, or as nothing, is escaped as its
// bytes: "move\u00a0left" is not shown as "move left". Every one of them, and
// the characters on each side of each run, which are text.
TEST(EchoedText, LookAlikeSpacesAreEscapedAndTheirNeighboursAreNot)
{
    const std::pair<uint32_t, uint32_t> runs[] = {{0xa0, 0xa0},     {0xad, 0xad},     {0x1680, 0x1680},
                                                  {0x180e, 0x180e}, {0x2000, 0x200f}, {0x2028, 0x202f},
                                                  {0x205f, 0x206f}, {0x3000, 0x3000}, {0xfeff, 0xfeff}};
    for (const auto &[first, last] : runs) {
        for (uint32_t cp = first; cp <= last; ++cp)
            EXPECT_EQ(tavo::printable("move" + utf8(cp) + "left"), "move" + escaped(utf8(cp)) + "left")
                << std::hex << cp;
        if (first - 1 != 0x9f) { // U+009F is a C1 control
            EXPECT_EQ(tavo::printable(utf8(first - 1)), utf8(first - 1)) << std::hex << first - 1;
        }
        EXPECT_EQ(tavo::printable(utf8(last + 1)), utf8(last + 1)) << std::hex << last + 1;
    }
    EXPECT_EQ(tavo::printable("move\xc2\xa0left"), "move\\xc2\\xa0left");
}

// Lines held back while the joystick's screen is up come out later made
// printable, as those said at once.
TEST(EchoedText, LinesHeldBackAreEscapedToo)
{
    ::testing::internal::CaptureStderr();
    tavo::say("at once: \x1b[2J");
    tavo::hold_lines();
    tavo::say("held: \x1b[2J\x9b");
    tavo::release_lines();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "tavo-ptz: at once: \\x1b[2J\ntavo-ptz: held: \\x1b[2J\\x9b\n");
}

} // namespace
