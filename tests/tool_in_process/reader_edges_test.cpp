// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
// Every reader of what people type, at its edges: each request's argument
// taken up to its edges and refused past them, each refusal naming its
// rule, the number readers' edges exactly, and a comment from the first
// hash.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ptz/input/numbers.h"
#include "ptz/input/requests.h"
#include "tool_test_support.h"

namespace {

using namespace tooltest;

// Every reader a request's argument goes through, at its edges: the value
// taken, or the request refused.
TEST(RequestReaders, EachArgumentIsTakenUpToItsEdgesAndRefusedPastThem)
{
    struct Edge {
        const char *typed;
        std::optional<int32_t> value; // nullopt: refused
        std::optional<int64_t> hold_ms = std::nullopt;
    };
    const Edge edges[] = {
        {"speed 0", 0},
        {"speed 100", 100},
        {"speed -1", std::nullopt},
        {"speed 101", std::nullopt},
        {"preset save 0", 0},
        {"preset go 255", 255},
        {"preset go -1", std::nullopt},
        {"preset save 256", std::nullopt},
        {"scan 0", 0},
        {"scan 6", 6},
        {"scan 7", std::nullopt},
        {"scan -1", std::nullopt},
        {"address 1", 1},
        {"address 128", 128},
        {"address 0", std::nullopt},
        {"address 129", std::nullopt},
        {"move-bits 0", 0},
        {"move-bits 0xFFFFFFFF", -1},
        {"move-bits 4294967296", std::nullopt},
        {"control-bits -2147483648", INT32_MIN},
        {"control-bits -2147483649", std::nullopt},
        {"wait 0", 0},
        {"wait 0ms", 0},
        {"wait 0s", 0},
        {"wait 5ms", 5},
        {"wait 5", 5},
        {"wait 5s", 5000},
        {"wait 1ms", 1},
        {"wait 3600s", 3600000},
        {"wait 5.", 5}, // a point with no fraction after it
        {"wait .5s", 500},
        {"wait 3600001", std::nullopt},
        {"wait -1", std::nullopt},
        {"move left --for 0", 0x1, 0},
        {"move left --for 5ms", 0x1, 5},
        {"move left --for 5", 0x1, 5},
        {"move left --for 3600000ms", 0x1, 3600000},
        {"move left --for 3600001ms", std::nullopt},
    };
    for (const Edge &e : edges) {
        const auto r = tavo::parse_request(e.typed);
        EXPECT_EQ(r ? std::optional<int32_t>(r->value) : std::nullopt, e.value)
            << e.typed << ": " << (r ? "" : r.refusal().text);
        if (r && e.hold_ms) {
            EXPECT_EQ(r->hold, std::chrono::milliseconds(*e.hold_ms)) << e.typed;
        }
    }
}

// A refused request names the rule it broke, in these words: "0x" alone is
// no hex number, a sign is refused only where hex is allowed, and words left
// over after a bad --for name the form.
TEST(RequestReaders, EachRefusalNamesItsRule)
{
    struct Refused {
        const char *typed;
        const char *says; // after 'bad request "TYPED": '
    };
    const Refused cases[] = {
        {"move-bits 0x", "0x is not a number"},
        {"speed 0x", "0x is not a number"},
        {"move-bits -0x1", "-0x1 is not a number (hex has no sign)"},
        {"speed 0x10", "0x10 is not a decimal number"},
        {"move left --for x y", "the form is move left|right|up|down|up-left|up-right|down-left|down-right "
                                "[--for DURATION]"},
        {"move left --for x", "--for x is not a number; a duration is milliseconds (500), or 500ms or 1.5s"},
        {"wait -5", "wait -5 is negative; a duration is milliseconds (500), or 500ms or 1.5s"},
    };
    for (const Refused &c : cases) {
        const auto r = tavo::parse_request(c.typed);
        ASSERT_FALSE(r) << c.typed;
        EXPECT_EQ(r.refusal().text, "bad request \"" + std::string(c.typed) + "\": " + c.says);
    }
}

// Every number reader at its edges: the value taken, or the kind of refusal.
TEST(NumberReaders, EachHoldsItsEdgesExactly)
{
    using tavo::Refused;
    struct Edge {
        const char *reader, *text;
        int64_t value; // when taken
        std::optional<Refused> refused;
    };
    const auto taken = [](const char *reader, const char *text, int64_t v) { return Edge{reader, text, v, std::nullopt}; };
    const auto refused = [](const char *reader, const char *text, Refused why) { return Edge{reader, text, 0, why}; };
    const Edge edges[] = {
        taken("address", "1", 1),
        taken("address", "128", 128),
        refused("address", "129", Refused::OutOfRange),
        refused("address", "0", Refused::OutOfRange),
        refused("address", "-1", Refused::OutOfRange),
        refused("address", "-255", Refused::OutOfRange),
        taken("integer", "9223372036854775807", INT64_MAX),
        refused("integer", "9223372036854775808", Refused::OutOfRange),  // 2^63
        taken("integer", "-9223372036854775808", INT64_MIN),
        refused("integer", "-9223372036854775809", Refused::OutOfRange),
        refused("integer", "18446744073709551615", Refused::OutOfRange), // 2^64 - 1
        refused("integer", "18446744073709551616", Refused::OutOfRange),
        refused("duration", ".", Refused::NotANumber),
        refused("duration", "-.", Refused::NotANumber),
        refused("duration", "s", Refused::NotANumber),
        refused("duration", "ms", Refused::NotANumber),
        taken("duration", ".5", 1),      // half a millisecond rounds up
        taken("duration", "0.4", 0),     // less than half rounds down
        taken("duration", "0.0015s", 2), // 1.5 ms rounds up
        taken("duration", "1.5s", 1500),
        taken("duration", "3600000", 3600000), // an hour exactly
        taken("duration", "3600s", 3600000),
        taken("duration", "3600000ms", 3600000),
        refused("duration", "3600001", Refused::OutOfRange),
        refused("duration", "3600.001s", Refused::OutOfRange),
        refused("duration", "-0.001s", Refused::OutOfRange),
    };
    for (const Edge &e : edges) {
        const std::string reader = e.reader;
        std::optional<int64_t> value;
        std::optional<Refused> why;
        const auto read = [&](const auto &v, auto get) {
            if (v)
                value = get(*v);
            else
                why = v.refusal().kind;
        };
        const auto same = [](auto v) { return static_cast<int64_t>(v); };
        if (reader == "address")
            read(tavo::parse_address(e.text), same);
        else if (reader == "integer")
            read(tavo::parse_integer(e.text, INT64_MIN, INT64_MAX), same);
        else
            read(tavo::parse_duration(e.text), [](std::chrono::milliseconds d) { return static_cast<int64_t>(d.count()); });
        EXPECT_EQ(why, e.refused) << reader << " \"" << e.text << "\"";
        if (!e.refused) {
            EXPECT_EQ(value, e.value) << reader << " \"" << e.text << "\"";
        }
    }
    // Words after a timed move are refused; the form is named.
    for (const char *line : {"move left --for 1s x", "move left --for", "move left x", "stop now", "lens stop x"}) {
        const auto r = tavo::parse_request(line);
        ASSERT_FALSE(r) << line;
        EXPECT_EQ(r.refusal().kind, Refused::Malformed) << line;
        EXPECT_NE(r.refusal().text.find("the form is"), std::string::npos) << r.refusal().text;
    }
}

// A comment starts at the first '#' of a line and runs to its end.
TEST(ScriptLines, ACommentRunsFromTheFirstHash)
{
    const std::pair<const char *, const char *> lines[] = {
        {"stop", "stop"},
        {"stop # the end # of it", "stop "},
        {"zoom in#now", "zoom in"},
        {"# all of it", ""},
        {"   # after blanks", ""},
        {" \t ", ""},
    };
    for (const auto &[line, kept] : lines)
        EXPECT_EQ(tavo::strip_comment(line), kept) << '"' << line << '"';
}

// The number reader underneath every option and request: leading zeros are
// decimal, 0x only where it is allowed.
TEST(NumberReaders, LeadingZerosAreDecimalAndHexOnlyWhereAllowed)
{
    struct Read {
        const char *text;
        tavo::Radix radix;
        int64_t value; // or -99: refused
    };
    const Read reads[] = {{"010", tavo::Radix::Decimal, 10},    {"09", tavo::Radix::Decimal, 9},
                          {"0200", tavo::Radix::Decimal, 200},  {"-7", tavo::Radix::Decimal, -7},
                          {"0x10", tavo::Radix::DecimalOrHex, 16}, {"010", tavo::Radix::DecimalOrHex, 10},
                          {"0x10", tavo::Radix::Decimal, -99},  {"-0x1", tavo::Radix::DecimalOrHex, -99},
                          {"", tavo::Radix::Decimal, -99},      {"1 ", tavo::Radix::Decimal, -99},
                          {"+1", tavo::Radix::Decimal, -99},    {"99999999999999999999", tavo::Radix::Decimal, -99}};
    for (const Read &r : reads) {
        const auto v = tavo::parse_integer(r.text, -1000, 1000, r.radix);
        EXPECT_EQ(v ? *v : -99, r.value) << '"' << r.text << "\" " << (v ? "" : v.refusal().text);
    }
}

} // namespace
