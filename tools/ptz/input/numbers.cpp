// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
#include "ptz/input/numbers.h"

#include <algorithm>
#include <charconv>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace tavo {
namespace {

// Reads numbers typed as text and holds each to a range the caller gives. The shape of the text is
// checked by hand first, and from_chars or strtod runs only on what has passed, so spaces, a plus
// sign or an exponent are refused. parse_address builds on parse_integer and parse_duration on
// parse_decimal, each adding its own wording to the refusal. Text of the wrong shape is
// NotANumber; a well-formed value outside the range is OutOfRange.
bool all_digits(const char *begin, const char *end)
{
    // An empty run is no number, which is how parse_integer refuses "" and a lone "-".
    if (begin == end)
        return false;
    for (const char *p = begin; p != end; ++p)
        if (*p < '0' || *p > '9')
            return false;
    return true;
}

// How a range rule is worded, whatever is read.
std::string not_in(const std::string &text, const std::string &lo, const std::string &hi)
{
    return text + " is not in " + lo + ".." + hi;
}

std::string decimal_text(double v)
{
    char buf[32];
    (void)std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

} // namespace

Expected<int64_t> parse_integer(const std::string &text, int64_t lo, int64_t hi, Radix radix)
{
    const char *begin = text.data();
    const char *end = text.data() + text.size();
    const bool negative = begin != end && *begin == '-';
    if (negative)
        ++begin;
    // A bare "0x" is too short to count as hex and is refused as not a number.
    const bool hex = end - begin > 2 && begin[0] == '0' && (begin[1] == 'x' || begin[1] == 'X');
    bool digits = false;
    if (hex && radix == Radix::DecimalOrHex && !negative) {
        begin += 2;
        digits = begin != end;
        for (const char *p = begin; p != end; ++p)
            digits = digits && std::isxdigit(static_cast<unsigned char>(*p)) != 0;
    } else {
        // Hex that is not allowed here also lands in this branch and fails on its x; the hex flag
        // then only picks the wording.
        digits = all_digits(begin, end);
    }
    if (!digits) {
        const char *why = !hex                     ? " is not a number"
                          : radix == Radix::Decimal ? " is not a decimal number"
                                                    : " is not a number (hex has no sign)";
        return Refusal{Refused::NotANumber, text + why};
    }
    // Decimal whatever the leading zeros; a number too long for 64 bits is
    // out of range all the same. INT64_MIN's magnitude is one more than
    // INT64_MAX.
    uint64_t magnitude = 0;
    // from_chars takes no 0x prefix, so it has been skipped by now. Base 16 is used only for text
    // that passed the hex branch.
    const auto r = std::from_chars(begin, end, magnitude, hex ? 16 : 10);
    const uint64_t most = static_cast<uint64_t>(INT64_MAX) + (negative ? 1 : 0);
    const bool huge = r.ec != std::errc() || magnitude > most;
    // Taking one off before the negation and one after reaches INT64_MIN without overflow: 5 gives
    // -4 - 1 = -5. Zero is handled apart because magnitude - 1 would wrap.
    const int64_t v = huge || magnitude == 0 ? 0
                      : negative             ? -static_cast<int64_t>(magnitude - 1) - 1
                                             : static_cast<int64_t>(magnitude);
    if (huge || v < lo || v > hi)
        return Refusal{Refused::OutOfRange, not_in(text, std::to_string(lo), std::to_string(hi))};
    return v;
}

Expected<double> parse_decimal(const std::string &text, double lo, double hi)
{
    // [-]digits[.digits], at least one digit: "5", "0.25", ".5", "5."
    const char *begin = text.data();
    const char *end = text.data() + text.size();
    const char *p = begin != end && *begin == '-' ? begin + 1 : begin;
    const char *point = std::find(p, end, '.');
    const bool whole = p == point || all_digits(p, point);
    const bool fraction = point == end || point + 1 == end || all_digits(point + 1, end);
    // A point alone has two empty parts that both pass, so the length decides: "." is 1, not more
    // than 1, and is refused, while "5." is 2 and passes.
    const bool some_digit = (end - p) > (point != end ? 1 : 0);
    if (!whole || !fraction || !some_digit)
        return Refusal{Refused::NotANumber, text + " is not a number"};
    // Only digits and one point are left, so strtod reads just that.
    const double v = std::strtod(text.c_str(), nullptr);
    // A very long run of digits becomes infinity in strtod and is out of range.
    if (!std::isfinite(v) || v < lo || v > hi)
        return Refusal{Refused::OutOfRange, not_in(text, decimal_text(lo), decimal_text(hi))};
    return v;
}

Expected<int32_t> parse_address(const std::string &text)
{
    const auto v = parse_integer(text, kAddressLow, kAddressHigh);
    if (!v)
        return v.refusal_after("address ");
    return static_cast<int32_t>(*v);
}

Expected<std::chrono::milliseconds> parse_duration(const std::string &text, std::chrono::milliseconds lo,
                                                   std::chrono::milliseconds hi)
{
    std::string number = text;
    double scale = 1;
    // "ms" is tried before "s", or "500ms" would be cut to "500m". A unit without a number is left
    // uncut and refused.
    if (number.size() > 2 && number.compare(number.size() - 2, 2, "ms") == 0) {
        number.resize(number.size() - 2);
    } else if (number.size() > 1 && number.back() == 's') {
        number.pop_back();
        scale = 1000;
    }
    // The bounds are put in the unit typed: for "1.5s" an upper bound of 3600000 ms becomes 3600,
    // and 1.5 * 1000 gives 1500 ms at the end.
    auto v = parse_decimal(number, static_cast<double>(lo.count()) / scale, static_cast<double>(hi.count()) / scale);
    // No duration is negative, -0 either.
    if (v && !number.empty() && number[0] == '-')
        v = Refusal{Refused::OutOfRange, number};
    if (!v) {
        std::string why = " is not a number";
        if (v.refusal().kind == Refused::OutOfRange)
            why = !number.empty() && number[0] == '-' && lo.count() == 0 ? " is negative"
                  : hi == std::chrono::hours(1) && lo.count() == 0
                      ? " is longer than an hour"
                      : " is not in " + std::to_string(lo.count()) + ".." + std::to_string(hi.count()) + " ms";
        return Refusal{v.refusal().kind, text + why + "; a duration is milliseconds (500), or 500ms or 1.5s"};
    }
    return std::chrono::milliseconds(std::llround(*v * scale));
}

} // namespace tavo
