// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
#include "ptz/input/address_list.h"

#include <algorithm>

#include "ptz/input/numbers.h"

namespace tavo {
namespace {

// Turns an address list as typed, such as "1,5-8", into sorted numbers, and sorted numbers back
// into a compact list. parse_address_list cuts the text at commas, trims each item, reads it as
// one address or a range, and returns a refusal quoting the whole option at the first fault.
// format_address_list relies on ascending input without duplicates, which is what the parser
// returns.
std::string trimmed(const std::string &s)
{
    const size_t first = s.find_first_not_of(" \t");
    if (first == std::string::npos)
        return "";
    return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

} // namespace

Expected<std::vector<int>> parse_address_list(const std::string &text)
{
    std::vector<int> out;
    const auto bad = [&](Refused kind, const std::string &why) -> Expected<std::vector<int>> {
        return Refusal{kind, "--address " + text + ": " + why};
    };
    if (trimmed(text).empty())
        return bad(Refused::Malformed, "no address given");
    size_t at = 0;
    while (true) {
        const size_t comma = text.find(',', at);
        // After a trailing comma, at equals the text's size, which substr allows; the item is then
        // empty and "1," is refused.
        const std::string item = trimmed(text.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
        if (item.empty())
            return bad(Refused::Malformed, "an empty item between commas");
        // One address, or two joined by a dash; a sign has no place in either.
        const size_t dash = item.find('-');
        const std::string first = trimmed(item.substr(0, dash));
        const std::string last = dash == std::string::npos ? first : trimmed(item.substr(dash + 1));
        // "-5" leaves first empty, "5-" leaves last empty and "1-2-3" leaves "2-3" as last, so
        // none of them reaches parse_address.
        if (first.empty() || last.empty() || last.find('-') != std::string::npos)
            return bad(Refused::Malformed, "\"" + item + "\" is not an address or a range such as 5-8");
        const auto low = parse_address(first);
        if (!low)
            return bad(low.refusal().kind, low.refusal().text);
        const auto high = parse_address(last);
        if (!high)
            return bad(high.refusal().kind, high.refusal().text);
        if (*high < *low)
            return bad(Refused::Malformed, "the range " + item + " runs backwards");
        // Ranges are expanded before the duplicate check, so an overlap such as "1-3,2" is refused
        // too.
        for (int a = *low; a <= *high; ++a) {
            if (std::find(out.begin(), out.end(), a) != out.end())
                return bad(Refused::Malformed, "address " + std::to_string(a) + " is listed twice");
            out.push_back(a);
        }
        if (comma == std::string::npos)
            break;
        at = comma + 1;
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::string format_address_list(const std::vector<int> &sorted)
{
    std::string out;
    for (size_t i = 0; i < sorted.size();) {
        size_t j = i;
        // Extends j to the end of the run of consecutive addresses that starts at i.
        while (j + 1 < sorted.size() && sorted[j + 1] == sorted[j] + 1)
            ++j;
        if (!out.empty())
            out += ',';
        // Only three or more in a row become a range: 1,2,3,5,6 gives "1-3,5,6".
        if (j - i >= 2) {
            out += std::to_string(sorted[i]) + "-" + std::to_string(sorted[j]);
        } else {
            for (size_t k = i; k <= j; ++k)
                out += (k == i ? "" : ",") + std::to_string(sorted[k]);
        }
        i = j + 1;
    }
    return out;
}

} // namespace tavo
