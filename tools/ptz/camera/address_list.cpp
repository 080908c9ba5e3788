/*
 * Reads a typed list of bus addresses into sorted numbers, and writes sorted numbers back in the
 * same short form. Reading goes item by item between commas: each is trimmed, split at its first
 * dash if it has one, turned into one or two bounded numbers and spread into single addresses. The
 * first thing wrong ends the reading with no list and a reason that quotes the whole text. Nothing
 * is kept between calls.
 */
#include "ptz/camera/address_list.h"

#include <algorithm>

#include "ptz/host/requests.h"

namespace tavo {
namespace {

std::string trimmed(const std::string &s)
{
    const size_t first = s.find_first_not_of(" \t");
    if (first == std::string::npos)
        return "";
    return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

// The tool's one reading of numbers (decimal, "010" is ten); a sign has no
// place in an item, so "0x10", "+3", "-1" and "1e2" are refused.
bool decimal(const std::string &s, int &out, std::string &error)
{
    int64_t v = 0;
    std::string why;
    // With a minus sign parse_integer is not called, so why stays empty and the refusal says "not
    // a decimal number"; only a reason that starts with "not in" gives the range message.
    if (s.find('-') != std::string::npos || !parse_integer(s, kAddressLow, kAddressHigh, Radix::Decimal, v, why)) {
        error = why.rfind("not in", 0) == 0 ? "address " + s + " is not in range " + std::to_string(kAddressLow) +
                                                  " to " + std::to_string(kAddressHigh)
                                            : "\"" + s + "\" is not a decimal number";
        return false;
    }
    out = static_cast<int>(v);
    return true;
}

} // namespace

std::optional<std::vector<int>> parse_address_list(const std::string &text, std::string &error)
{
    std::vector<int> out;
    const auto bad = [&](const std::string &why) -> std::optional<std::vector<int>> {
        error = "--address " + text + ": " + why;
        return std::nullopt;
    };
    if (trimmed(text).empty())
        return bad("no address given");
    size_t at = 0;
    while (true) {
        const size_t comma = text.find(',', at);
        const std::string item = trimmed(text.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
        if (item.empty())
            return bad("an empty item between commas");
        // Split at the first dash: "5-8-9" leaves "8-9" on the right, which decimal() refuses for
        // its dash.
        const size_t dash = item.find('-');
        int low = 0, high = 0;
        std::string why;
        if (dash == std::string::npos) {
            if (!decimal(item, low, why))
                return bad(why);
            high = low;
        } else {
            if (!decimal(trimmed(item.substr(0, dash)), low, why) || !decimal(trimmed(item.substr(dash + 1)), high, why))
                return bad(why + " (in \"" + item + "\")");
            if (high < low)
                return bad("the range " + item + " runs backwards");
        }
        // Both ends are within the address bounds by now, so the loop is short. "1-3,2" is refused
        // at the 2.
        for (int a = low; a <= high; ++a) {
            if (std::find(out.begin(), out.end(), a) != out.end())
                return bad("address " + std::to_string(a) + " is listed twice");
            out.push_back(a);
        }
        if (comma == std::string::npos)
            break;
        // After a trailing comma, at equals the text's length: substr gives an empty item, which
        // is refused.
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
        // Stretches j to the end of the run that starts at i; this needs ascending input. {1, 2}
        // gives j - i = 1 and is written "1,2".
        while (j + 1 < sorted.size() && sorted[j + 1] == sorted[j] + 1)
            ++j;
        if (!out.empty())
            out += ',';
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
