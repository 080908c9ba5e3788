// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
#include "ptz/input/script_lines.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <unistd.h>

namespace tavo {

// Turns bytes that arrive in chunks of arbitrary size into numbered lines, and those lines into
// requests. An unfinished line waits in pending_ between calls of feed, so one line may span
// several chunks, and finish hands out what is left once the input has ended. The loop in
// script_from drives both, passing each line through read_script_line and stopping at the first
// refusal. Reading from a descriptor and reading from memory differ only in the function that
// fills the buffer.
std::vector<LineCutter::Line> LineCutter::feed(const char *data, size_t n)
{
    std::vector<Line> lines;
    const char *end = data + n;
    while (data != end) {
        const char *nl = static_cast<const char *>(memchr(data, '\n', static_cast<size_t>(end - data)));
        const char *stop = nl != nullptr ? nl : end;
        if (!too_long_) {
            // Cannot wrap below zero, since pending_ only grows by what fits. With 4090 bytes
            // pending, room is 6: six more bytes are kept, a seventh makes the line too long.
            const size_t room = kLongestScriptLine - pending_.size();
            const size_t take = static_cast<size_t>(stop - data);
            if (take > room) {
                // Said once, as soon as it is known; the rest is not kept.
                too_long_ = true;
                pending_.clear();
                lines.push_back({++number_, std::string(), true});
            } else {
                pending_.append(data, take);
            }
        }
        if (nl == nullptr)
            break;
        if (!too_long_) {
            if (!pending_.empty() && pending_.back() == '\r')
                pending_.pop_back();
            lines.push_back({++number_, pending_, false});
        }
        // An overlong line took its number when it overflowed, so its newline only clears the
        // state and the next line gets the next number.
        pending_.clear();
        too_long_ = false;
        data = nl + 1;
    }
    return lines;
}

std::optional<LineCutter::Line> LineCutter::finish()
{
    // An overlong last line was already handed out by feed; an empty pending_ means the input
    // ended on a newline.
    if (too_long_ || pending_.empty())
        return std::nullopt;
    Line last{++number_, pending_, false};
    pending_.clear();
    return last;
}

ScriptLine read_script_line(const LineCutter::Line &line, const RequestParser &parse)
{
    const std::string named = "line " + std::to_string(line.number) + ": ";
    if (line.too_long)
        return {std::nullopt,
                Refusal{Refused::Malformed, named + "longer than " + std::to_string(kLongestScriptLine) + " bytes"}};
    if (line.cut_off)
        return {std::nullopt,
                Refusal{Refused::Malformed, named + "the connection closed before its newline: not made"}};
    const std::string text = strip_comment(line.text);
    // Neither member is set, so the caller skips the line, though it has been counted.
    if (text.empty())
        return {};
    auto r = parse(text);
    if (!r)
        return {std::nullopt, r.refusal_after(named)};
    return {*r, std::nullopt};
}

namespace {

// A script from the chunks read_some hands over (0 at the end, -1 with
// errno on a failure), cut and checked as they come.
Expected<std::vector<Request>> script_from(const std::function<ssize_t(char *, size_t)> &read_some,
                                           const RequestParser &parse)
{
    std::vector<Request> requests;
    LineCutter cutter;
    std::optional<Refusal> refused;
    const auto take = [&](const LineCutter::Line &line) {
        ScriptLine read = read_script_line(line, parse);
        if (read.refused)
            refused = read.refused;
        else if (read.request)
            requests.push_back(*read.request);
        return !refused;
    };
    char buf[4096];
    for (;;) {
        const ssize_t n = read_some(buf, sizeof buf);
        // A read interrupted by a signal has taken nothing and is tried again.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return Refusal{Refused::Unusable, std::generic_category().message(errno)};
        if (n == 0)
            break;
        // On a refusal the requests gathered so far are dropped, so a caller never gets part of a
        // script.
        for (const LineCutter::Line &line : cutter.feed(buf, static_cast<size_t>(n)))
            if (!take(line))
                return *refused;
    }
    if (const auto last = cutter.finish(); last && !take(*last))
        return *refused;
    return requests;
}

} // namespace

Expected<std::vector<Request>> read_script(int fd, const RequestParser &parse)
{
    return script_from([fd](char *buf, size_t size) { return read(fd, buf, size); }, parse);
}

Expected<std::vector<Request>> parse_script(const std::string &text)
{
    size_t at = 0;
    return script_from([&](char *buf, size_t size) {
        // A text of 10000 bytes comes out as 4096, 4096 and 1808, then 0, which script_from takes
        // as the end.
        const size_t n = std::min(size, text.size() - at);
        text.copy(buf, n, at);
        at += n;
        return static_cast<ssize_t>(n);
    }, parse_request);
}

} // namespace tavo
