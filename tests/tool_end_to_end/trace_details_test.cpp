// What the trace and JSON say of each call, in detail: the descriptor a
// binding binds, and text a person typed shown back with every byte that
// would steer a terminal escaped (C0 and C1 controls, DEL, bytes that are no
// UTF-8).
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ptz/host/script_lines.h"
#include "tool_test_support.h"

namespace {

using namespace tooltest;

using TraceDetails = CameraAtOne;

// The descriptors the trace's bindings name, in order.
std::vector<int> bound_in_trace(const std::string &trace)
{
    std::vector<int> fds;
    const std::regex binding(R"(ptz_set_address\((-?[0-9]+), [0-9]+\) = 0)");
    for (auto it = std::sregex_iterator(trace.begin(), trace.end(), binding); it != std::sregex_iterator(); ++it)
        fds.push_back(std::stoi((*it)[1]));
    return fds;
}

TEST_F(TraceDetails, EachBindingNamesTheDescriptorItBinds)
{
    const std::vector<std::string> requests = {"stop", "address 2", "stop"};
    std::vector<std::string> args = {"send", "--port", port(), "--address", "1"};
    args.insert(args.end(), requests.begin(), requests.end());
    const Result trace = run(tool(args));
    ASSERT_EQ(trace.status, 0) << trace.out << trace.err;
    args.insert(args.begin() + 1, "--json");
    const Result json = run(tool(args));
    ASSERT_EQ(json.status, 0) << json.out << json.err;

    const std::vector<int> traced = bound_in_trace(trace.out);
    ASSERT_EQ(traced.size(), 2u) << "the session's binding and the address request's\n" << trace.out;
    std::vector<int> logged;
    for (const nlohmann::json &call : json_lines<nlohmann::json>(json.out))
        if (call.at("entry_point") == "ptz_set_address")
            logged.push_back(call.at("fd").get<int>());
    EXPECT_EQ(logged, traced) << json.out;
    // The port, opened after the standard descriptors, and the same one for
    // the rebinding.
    EXPECT_GE(traced[0], 3) << trace.out;
    EXPECT_EQ(traced[1], traced[0]) << trace.out;
}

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

TEST_F(TraceDetails, TheToolEchoesDelAndC1ControlsEscaped)
{
    const Result r =
        run(tool({"run", "--port", port(), "--address", "1", "-"}), "zoom\x7f in\nfocus \xc2\x85near\x9b\n");
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find("\"zoom\\x7f\""), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("\"\\xc2\\x85near\\x9b\""), std::string::npos) << r.err;
    for (const char raw : {'\x7f', '\x85', '\x9b'})
        EXPECT_EQ(r.err.find(raw), std::string::npos)
            << "raw " << int{static_cast<unsigned char>(raw)} << "\n" << r.err;
}

} // namespace
