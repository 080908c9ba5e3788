// Every reader of what a person types, at its edges: the requests' numbers,
// addresses and durations, and the options' numbers, decimals and
// durations. 0 is taken where 0 is in range, a unit after one digit is a
// unit, and one past each end is refused.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ptz/host/requests.h"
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

// The options' readers, through the tool: a value taken lets the tool go on
// to the port, which does not exist (or for the joystick to its keyboard,
// which is no terminal), and say so; a value refused is named.
TEST(OptionReaders, EachOptionIsTakenUpToItsEdgesAndRefusedPastThem)
{
    struct Edge {
        std::vector<std::string> args;
        const char *says; // the one line on stderr
    };
    const std::string missing = "port /nonexistent/port: No such file or directory";
    const std::string no_terminal = "standard input is not a terminal";
    const auto camera = [](std::vector<std::string> options) {
        options.insert(options.begin(), {"camera", "--port", "/nonexistent/port"});
        return options;
    };
    const auto joystick = [](std::vector<std::string> options) {
        options.insert(options.begin(), {"joystick", "--port", "/dev/null", "--address", "1"});
        return options;
    };
    const Edge edges[] = {
        {camera({"--noise", "0"}), missing.c_str()},
        {camera({"--noise", "1"}), missing.c_str()},
        {camera({"--noise", "1.0001"}), "1.0001 is not in 0..1"},
        {camera({"--noise", "-0.0001"}), "-0.0001 is not in 0..1"},
        {camera({"--noise", "0.5", "--seed", "0"}), missing.c_str()},
        {camera({"--noise", "0.5", "--seed", "4294967295"}), missing.c_str()},
        {camera({"--noise", "0.5", "--seed", "4294967296"}), "4294967296 is not in 0..4294967295"},
        {camera({"--address", "128"}), missing.c_str()},
        {camera({"--address", "129"}), "129 is not in 1..128"},
        {joystick({"--release", "50"}), no_terminal.c_str()},
        {joystick({"--release", "5s"}), no_terminal.c_str()},
        {joystick({"--release", "49ms"}), "49ms is not in 50..5000 ms"},
        {joystick({"--release", "5001"}), "5001 is not in 50..5000 ms"},
        {joystick({"--release", "-5"}), "-5 is not in 50..5000 ms"}, // a range not from 0 is named
        {joystick({"--repeat-release", "20ms"}), no_terminal.c_str()},
        {joystick({"--repeat-release", "5000"}), no_terminal.c_str()},
        {joystick({"--repeat-release", "19"}), "19 is not in 20..5000 ms"},
        {{"send", "--port", "/nonexistent/port", "--address", "128", "stop"}, missing.c_str()},
        {{"send", "--port", "/nonexistent/port", "--address", "1", "wait", "0"}, missing.c_str()},
        {{"send", "--port", "/nonexistent/port", "--address", "129", "stop"}, "address 129 is not in 1..128"},
    };
    for (const Edge &e : edges) {
        const Result r = run(tool(e.args));
        std::string typed;
        for (const std::string &a : e.args)
            typed += a + " ";
        EXPECT_EQ(r.status, 2) << typed << "\n" << r.err;
        EXPECT_EQ(count_lines(r.err), 1) << typed << "\n" << r.err;
        EXPECT_NE(r.err.find(e.says), std::string::npos) << typed << "\n" << r.err;
    }
}

} // namespace
