// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
// What people type, under libFuzzer: the number and duration readers, the
// address lists, the request parser, the command-line grouping and the
// script reader. None may crash or read out of bounds, and every value one
// accepts must lie in the range it was asked for (and be the value the text
// names); a violation aborts.
//
// An input is a reader, a range and a text:
//   byte 0   the reader: 'i' integer, 'h' integer or hex, 'd' decimal,
//            'a' address, 't' duration, 'l' address list, 'r' request,
//            'g' command-line words (NUL-separated), 's' script;
//            any other byte picks one by its value
//   byte 1   the range for 'i', 'h', 'd' (in thousandths) and 't' (ms,
//            31 bits): '0' + an index into kRanges; the last index reads
//            the range from the next 16 bytes (two little-endian int64: lo,
//            hi), whatever the reader. The seeds write '_' where the
//            reader takes no range.
//   the rest the text
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "ptz/input/address_list.h"
#include "ptz/input/numbers.h"
#include "ptz/input/requests.h"
#include "ptz/input/script_lines.h"
#include "require.h"
#include "support/host_ranges.h"
#include "support/protocol_table.h"

namespace {

using fuzz::require;

struct Range {
    int64_t lo, hi;
};

// The ranges the tool asks its readers for, and the edges of 64 bits.
constexpr Range kRanges[] = {
    {INT64_MIN, INT64_MAX},
    {-1000, 1000},
    {tavo::kAddressLow, tavo::kAddressHigh},
    {tavo::kSpeedLow, tavo::kSpeedHigh},
    {tavo::kPresetLow, tavo::kPresetHigh},
    {tavo::protocol::kScanLow, tavo::protocol::kScanHigh},
    {INT32_MIN, UINT32_MAX},
    {0, UINT32_MAX},
    {50, 5000},    // the joystick's release times, ms
    {0, 3600000},  // an hour, ms
    {0, 0},        // lo, hi from the input
};
constexpr size_t kRangeCount = sizeof kRanges / sizeof kRanges[0];

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_hex_digit(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool all_of(const std::string &s, size_t from, bool (*ok)(char))
{
    if (from >= s.size())
        return false;
    for (size_t i = from; i < s.size(); ++i)
        if (!ok(s[i]))
            return false;
    return true;
}

// The integer a text names, read another way: [-]digits, or 0x hex digits
// where hex is allowed; false when the text is no such number or does not
// fit in 64 bits.
bool reference_integer(const std::string &text, bool hex_allowed, int64_t &value)
{
    const bool hex = hex_allowed && text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    if (hex ? !all_of(text, 2, is_hex_digit) : !all_of(text, text[0] == '-' ? 1 : 0, is_digit))
        return false;
    errno = 0;
    char *end = nullptr;
    const long long v = std::strtoll(text.c_str() + (hex ? 2 : 0), &end, hex ? 16 : 10);
    if (errno == ERANGE || *end != '\0')
        return false;
    value = v;
    return true;
}

void check_integer(const std::string &text, Range r, tavo::Radix radix)
{
    const auto v = tavo::parse_integer(text, r.lo, r.hi, radix);
    int64_t named = 0;
    const bool number = reference_integer(text, radix == tavo::Radix::DecimalOrHex, named);
    if (v) {
        require(*v >= r.lo && *v <= r.hi);
        require(number && *v == named);
    } else {
        require(!(number && named >= r.lo && named <= r.hi));
        require(v.refusal().kind == tavo::Refused::NotANumber || v.refusal().kind == tavo::Refused::OutOfRange);
    }
}

// [-]digits[.digits] with a digit somewhere: what parse_decimal reads.
bool decimal_form(const std::string &text)
{
    size_t i = !text.empty() && text[0] == '-' ? 1 : 0;
    bool digit = false, point = false;
    for (; i < text.size(); ++i) {
        if (is_digit(text[i]))
            digit = true;
        else if (text[i] == '.' && !point)
            point = true;
        else
            return false;
    }
    return digit;
}

void check_decimal(const std::string &text, double lo, double hi)
{
    const auto v = tavo::parse_decimal(text, lo, hi);
    const bool form = decimal_form(text);
    const double named = form ? std::strtod(text.c_str(), nullptr) : 0;
    if (v) {
        require(form && std::isfinite(*v) && *v >= lo && *v <= hi);
        require(*v == named);
    } else {
        require(!(form && std::isfinite(named) && named >= lo && named <= hi));
    }
}

void check_duration(const std::string &text, Range r)
{
    // Durations are asked for in milliseconds that fit in 32 bits.
    const std::chrono::milliseconds lo(std::min<int64_t>(r.lo, r.hi) & 0x7FFFFFFF);
    const std::chrono::milliseconds hi(std::max<int64_t>(r.lo, r.hi) & 0x7FFFFFFF);
    const auto d = tavo::parse_duration(text, lo, hi);
    if (!d)
        return;
    require(d->count() >= lo.count() && d->count() <= hi.count());
    // The nearest millisecond to what the text says: "1.5s" is 1500 ms,
    // "20ms" and "20" are 20 ms.
    const bool in_ms = text.size() > 2 && text.substr(text.size() - 2) == "ms";
    const bool in_s = !in_ms && text.size() > 1 && text.back() == 's';
    const std::string number = text.substr(0, text.size() - (in_ms ? 2 : in_s ? 1 : 0));
    const double scale = in_s ? 1000 : 1;
    require(decimal_form(number));
    require(std::fabs(static_cast<double>(d->count()) - std::strtod(number.c_str(), nullptr) * scale) <= 0.5 + 1e-6);
}

void check_address(const std::string &text)
{
    const auto a = tavo::parse_address(text);
    int64_t named = 0;
    const bool number = reference_integer(text, false, named);
    if (a) {
        require(*a >= tavo::kAddressLow && *a <= tavo::kAddressHigh);
        require(number && *a == named);
    } else {
        require(!(number && named >= tavo::kAddressLow && named <= tavo::kAddressHigh));
    }
}

void check_address_list(const std::string &text)
{
    const auto list = tavo::parse_address_list(text);
    if (!list)
        return;
    require(!list->empty());
    for (size_t i = 0; i < list->size(); ++i) {
        require((*list)[i] >= tavo::kAddressLow && (*list)[i] <= tavo::kAddressHigh);
        require(i == 0 || (*list)[i - 1] < (*list)[i]); // sorted, none twice
    }
    // Written back, it reads as the same list.
    const auto again = tavo::parse_address_list(tavo::format_address_list(*list));
    require(again && *again == *list);
}

// The range each verb's number takes, from the bench's constants rather than
// from the request table.
Range range_of(const std::string &verb)
{
    if (verb == "speed")
        return {tavo::kSpeedLow, tavo::kSpeedHigh};
    if (verb == "preset")
        return {tavo::kPresetLow, tavo::kPresetHigh};
    if (verb == "scan")
        return {tavo::protocol::kScanLow, tavo::protocol::kScanHigh};
    if (verb == "address")
        return {tavo::kAddressLow, tavo::kAddressHigh};
    if (verb == "wait")
        return {0, 3600000};
    return {INT32_MIN, INT32_MAX}; // move-bits, control-bits: any 32 bits
}

std::vector<std::string> words_of(const std::string &line)
{
    std::istringstream in(line);
    std::vector<std::string> out;
    for (std::string w; in >> w;)
        out.push_back(w);
    return out;
}

void check_request(const tavo::Request &r, const std::string &line)
{
    const std::vector<tavo::RequestForm> &forms = tavo::request_forms();
    require(r.form != nullptr && r.form >= forms.data() && r.form < forms.data() + forms.size());
    const tavo::RequestForm &f = *r.form;
    require(r.text == line);
    const std::vector<std::string> w = words_of(line);
    require(!w.empty() && w[0] == f.verb);
    size_t next = 1;
    if (f.word != nullptr) {
        require(w.size() > 1 && w[1] == f.word);
        next = 2;
    }
    const Range want = range_of(f.verb);
    switch (f.arg) {
    case tavo::Arg::None:
        require(r.value == f.value);
        break;
    case tavo::Arg::Number:
    case tavo::Arg::Address: {
        require(f.lo == want.lo && f.hi == want.hi);
        require(r.value >= want.lo && r.value <= want.hi);
        int64_t named = 0;
        require(w.size() > next && reference_integer(w[next], false, named) && named == r.value);
        ++next;
        break;
    }
    case tavo::Arg::Duration:
        require(r.value >= want.lo && r.value <= want.hi);
        ++next;
        break;
    case tavo::Arg::Bits: {
        // Any 32 bits, signed or not, passed on as they are.
        require(f.lo == INT32_MIN && f.hi == UINT32_MAX);
        int64_t named = 0;
        require(w.size() > next && reference_integer(w[next], true, named));
        require(named >= INT32_MIN && named <= UINT32_MAX);
        require(static_cast<int32_t>(static_cast<uint32_t>(named)) == r.value);
        ++next;
        break;
    }
    }
    if (r.hold) {
        require(f.may_hold());
        require(r.hold->count() >= 0 && *r.hold <= std::chrono::hours(1));
        require(w.size() == next + 2 && w[next] == "--for");
        next += 2;
    }
    require(w.size() == next); // no word left over
}

void check_line(const std::string &line)
{
    const auto r = tavo::parse_request(line);
    if (r)
        check_request(*r, line);
}

std::string joined(const std::vector<std::string> &parts)
{
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i)
        out += (i == 0 ? "" : " ") + parts[i];
    return out;
}

// Words as the shell hands them over, NUL-separated: grouped into requests
// that keep every word in order, each made as send makes it.
void check_words(const std::string &text)
{
    std::vector<std::string> args;
    for (size_t at = 0;;) {
        const size_t nul = text.find('\0', at);
        args.push_back(text.substr(at, nul == std::string::npos ? std::string::npos : nul - at));
        if (nul == std::string::npos)
            break;
        at = nul + 1;
    }
    const std::vector<std::string> requests = tavo::group_requests(args);
    require(requests.size() <= args.size());
    require(joined(requests) == joined(args));
    for (const std::string &line : requests)
        check_line(line);
}

void check_script(const std::string &text)
{
    size_t lines = 0;
    {
        std::istringstream count(text);
        for (std::string line; std::getline(count, line);)
            ++lines;
    }
    const auto script = tavo::parse_script(text);
    if (!script) {
        require(script.refusal().text.compare(0, 5, "line ") == 0);
        return;
    }
    require(script->size() <= lines);
    for (const tavo::Request &r : *script) {
        require(r.text.find('#') == std::string::npos && r.text.find('\n') == std::string::npos);
        require(r.text.size() <= tavo::kLongestScriptLine);
        check_request(r, r.text);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    const uint8_t reader = data[0];
    size_t at = 2;
    Range range = kRanges[static_cast<uint8_t>(data[1] - '0') % kRangeCount];
    if (static_cast<uint8_t>(data[1] - '0') % kRangeCount == kRangeCount - 1) {
        if (size < at + 16)
            return 0;
        std::memcpy(&range.lo, data + at, 8);
        std::memcpy(&range.hi, data + at + 8, 8);
        at += 16;
    }
    const std::string text(reinterpret_cast<const char *>(data + at), size - at);

    static const char kReaders[] = "ihdatlrgs";
    const char *known = reader != 0 ? std::strchr(kReaders, reader) : nullptr;
    const char which = known != nullptr ? *known : kReaders[reader % (sizeof kReaders - 1)];
    switch (which) {
    case 'i': check_integer(text, range, tavo::Radix::Decimal); break;
    case 'h': check_integer(text, range, tavo::Radix::DecimalOrHex); break;
    case 'd': check_decimal(text, static_cast<double>(range.lo) / 1000, static_cast<double>(range.hi) / 1000); break;
    case 'a': check_address(text); break;
    case 't': check_duration(text, range); break;
    case 'l': check_address_list(text); break;
    case 'r': check_line(text); break;
    case 'g': check_words(text); break;
    default: check_script(text); break;
    }
    return 0;
}
