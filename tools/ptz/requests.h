// Host requests as a person types them, and making them through the module.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "support/expected_frames.h"
#include "support/module_loader.h"

namespace tavo {

struct Request {
    enum Kind { Speed, Move, Stop, Control, PresetSave, PresetGo, Scan, Menu, Wait } kind;
    int32_t value = 0;                        // speed, bits, preset, scan, menu flag, milliseconds
    std::optional<std::chrono::milliseconds> hold; // "move DIR --for 2s": stop after this long
    std::string text;                         // as typed
};

// Parses one request; nullopt with a one-line reason when it is not one.
std::optional<Request> parse_request(const std::string &line, std::string &error);

// Splits command-line words into requests: an argument with a space is one
// request, otherwise each request verb starts a new one.
std::vector<std::string> group_requests(const std::vector<std::string> &args);

// Parses every line of a script: blank lines and '#' comments are skipped.
// Stops at the first bad line and names it.
std::optional<std::vector<Request>> parse_script(std::istream &in, std::string &error);

// The names this tool gives to motion and control bits, for --help.
std::string request_help();

// One call made: which entry point, its argument, its result and what the
// module said on stderr.
struct CallRecord {
    std::string entry_point;
    Call call;
    int32_t argument;
    int32_t result;
    std::string module_stderr;
    double blocked_ms; // how long the call held the caller
};

// Makes the request through the module and prints what was called. A wait or
// a --for hold sleeps in between.
std::vector<CallRecord> perform(const ModuleApi &api, const Request &request, std::ostream &out);

} // namespace tavo
