// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
// Bus addresses as a technician lists them: decimal items and ranges, or a
// reason.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ptz/input/address_list.h"
#include "tool_test_support.h"

namespace {

using namespace tooltest;

// Runs two tables through the address parser. A good text must parse to its addresses in ascending
// order and format back to one settled spelling; a bad one must give a refusal that quotes the
// text and holds the expected reason.
TEST(AddressList, DecimalItemsAndRangesOrAReason)
{
    struct Good {
        const char *text;
        std::vector<int> addresses;
        // Two neighbours stay separate and three or more join: 3,4,8,128 keeps its commas, while
        // 1,2,3 becomes 1-3.
        const char *written;
    };
    const Good good[] = {
        {"1", {1}, "1"},
        {"010", {10}, "10"}, // a label's leading zero is not octal
        {"1,2,5-8", {1, 2, 5, 6, 7, 8}, "1,2,5-8"},
        {"8, 3-4 ,128", {3, 4, 8, 128}, "3,4,8,128"},
        {"1,\t2 - 3\t", {1, 2, 3}, "1-3"}, // tabs are blanks too
        {"126-128", {126, 127, 128}, "126-128"},
        {"5-5", {5}, "5"}, // a range of one
    };
    for (const Good &g : good) {
        const auto list = tavo::parse_address_list(g.text);
        // Stops the test on a refusal, because the checks below dereference the list.
        ASSERT_TRUE(list) << g.text << ": " << list.refusal().text;
        EXPECT_EQ(*list, g.addresses) << g.text;
        EXPECT_EQ(tavo::format_address_list(*list), g.written) << g.text;
    }
    struct Bad {
        const char *text;
        const char *reason;
    };
    // 0200 read as octal would be 128 and pass, so its refusal proves decimal reading. The
    // twenty-digit item exceeds 64 bits and must still be refused as out of range.
    const Bad bad[] = {
        {"", "no address given"},
        {"0", "address 0 is not in 1..128"},
        {"129", "address 129 is not in 1..128"},
        {"0200", "address 0200 is not in 1..128"},
        {"1,,2", "empty item"},
        {"1,", "empty item"},
        {"8-5", "runs backwards"},
        {"1,2,1", "listed twice"},
        {"1-4,3", "listed twice"},
        {"x", "address x is not a number"},
        {"0x10", "address 0x10 is not a decimal number"},
        {"+3", "address +3 is not a number"},
        {"-1", "not an address or a range"},
        {"1-", "not an address or a range"},
        {"1-2-3", "not an address or a range"},
        {"99999999999999999999", "is not in 1..128"},
    };
    for (const Bad &b : bad) {
        const auto list = tavo::parse_address_list(b.text);
        ASSERT_FALSE(list) << b.text;
        const std::string &error = list.refusal().text;
        EXPECT_NE(error.find(b.reason), std::string::npos) << b.text << ": " << error;
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // check.
        EXPECT_EQ(error.rfind(std::string("--address ") + b.text + ":", 0), 0u) << error;
    }
}

} // namespace
