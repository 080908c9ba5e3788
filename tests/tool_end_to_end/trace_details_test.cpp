// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
// What the trace and JSON say of each call, in detail: the descriptor a
// binding binds, and the tool echoing DEL and C1 controls escaped.
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ptz/input/script_lines.h"
#include "tool_test_support.h"

namespace {

using namespace tooltest;


// The descriptors the trace's bindings name, in order.
std::vector<int> bound_in_trace(const std::string &trace)
{
    std::vector<int> fds;
    const std::regex binding(R"(ptz_set_address\((-?[0-9]+), [0-9]+\) = 0)");
    for (auto it = std::sregex_iterator(trace.begin(), trace.end(), binding); it != std::sregex_iterator(); ++it)
        fds.push_back(std::stoi((*it)[1]));
    return fds;
}

TEST_F(CameraAtOne, EachBindingNamesTheDescriptorItBinds)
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

TEST_F(CameraAtOne, TheToolEchoesDelAndC1ControlsEscaped)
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
