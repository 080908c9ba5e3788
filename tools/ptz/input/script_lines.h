// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
// Script lines as they arrive, bounded: a line longer than a person writes is
// refused by its number without being kept.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ptz/input/requests.h"

namespace tavo {

// The longest script line taken, newline not counted.
constexpr size_t kLongestScriptLine = 4096;

// Cuts a byte stream into numbered lines, each ended by a newline or by CR
// LF (a line a Windows editor or a control surface's TCP module wrote; the
// CR is no part of the request). At most kLongestScriptLine bytes of a
// line are kept: a longer one comes out once, marked too long and empty,
// and the rest of it up to its newline is dropped as it is read.
class LineCutter {
public:
    struct Line {
        int number;
        std::string text;
        bool too_long;
        // Its connection closed before its newline came: what arrived may be
        // part of it only ("preset save 1" of "preset save 12"), so it is
        // refused, not made. A file's or a pipe's last line is whole.
        bool cut_off = false;
    };
    // The lines these bytes complete, in order.
    std::vector<Line> feed(const char *data, size_t n);
    // At the end of the input: a last line with no newline, if there is one.
    std::optional<Line> finish();

private:
    std::string pending_;
    int number_ = 0;
    bool too_long_ = false; // the current line went over; its rest is dropped
};

// What one line of a script holds: nothing (blank, or a comment), a
// request, or why it is refused, named "line N: ...".
struct ScriptLine {
    std::optional<Request> request;
    std::optional<Refusal> refused;
};
// Each request read by parse (with a site's names, say).
using RequestParser = std::function<Expected<Request>(const std::string &)>;
ScriptLine read_script_line(const LineCutter::Line &line, const RequestParser &parse);

// A whole script from fd (a regular file), every line checked before
// anything is made; blank lines and '#' comments skipped. A refusal at the
// first bad line, named "line N: ...", or when fd cannot be read. Each
// request is read by parse (with a site's names, say), in order.
Expected<std::vector<Request>> read_script(int fd, const RequestParser &parse = parse_request);
// The same for a script already in memory.
Expected<std::vector<Request>> parse_script(const std::string &text);

} // namespace tavo
