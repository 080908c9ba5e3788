// Script lines as they arrive, bounded: a line longer than a person writes is
// refused by its number without being kept.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ptz/host/requests.h"
#include "ptz/process/reporter.h" // printable, for echoing a line

namespace tavo {

// The longest script line taken, newline not counted.
constexpr size_t kLongestScriptLine = 4096;

// Cuts a byte stream into numbered lines. At most kLongestScriptLine bytes
// of a line are kept: a longer one comes out once, marked too long and
// empty, and the rest of it up to its newline is dropped as it is read.
class LineCutter {
public:
    struct Line {
        int number;
        std::string text;
        bool too_long;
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

// "line 7: longer than 4096 bytes" for a line that was, or "" when it fits.
std::string too_long_reason(const LineCutter::Line &line);

// A whole script from fd (a regular file), every line checked before
// anything is made; blank lines and '#' comments skipped. A refusal at the
// first bad line, named "line N: ...", or when fd cannot be read.
Expected<std::vector<Request>> read_script(int fd);
// The same for a script already in memory.
Expected<std::vector<Request>> parse_script(const std::string &text);

} // namespace tavo
