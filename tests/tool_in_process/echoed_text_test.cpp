// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
// Text a person typed, shown back with every byte that would steer a
// terminal escaped (C0 and C1 controls, DEL, bytes that are no UTF-8), also
// lines held back while the joystick's screen is up.
#include <string>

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
        {"\xc2\xa0", "\xc2\xa0"},             // U+00A0 on is text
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
