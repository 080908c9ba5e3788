// Host requests as a person types them, and making them through the module.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "support/expected_frames.h"
#include "support/module_loader.h"

namespace tavo {

// Numbers, one reading for every option and request: decimal, where a
// leading zero changes nothing ("010" is ten, "09" nine), and 0x hex only
// where a request documents it (move-bits, control-bits). False with the
// reason ("not a number", "0 is not in 1..128") when the text is not one.
enum class Radix { Decimal, DecimalOrHex };
bool parse_integer(const std::string &text, int64_t lo, int64_t hi, Radix radix, int64_t &out, std::string &why);
// A decimal with an optional fraction ("0.25"); no exponent, nan or inf.
bool parse_decimal(const std::string &text, double lo, double hi, double &out, std::string &why);

// A camera address as the module takes it: 1..128 binds; a negative address
// is taken too and leaves motion and lens requests refused, as the protocol
// says; 0 and anything above 128 are refused ("address 0 is not in 1..128").
bool parse_address(const std::string &text, int32_t &out, std::string &why);

// A duration for "--for" and "wait": a decimal number of milliseconds, or
// with the unit ms or s ("500", "500ms", "1.5s"); up to an hour.
bool parse_duration(const std::string &text, std::chrono::milliseconds &out, std::string &why);

struct Request {
    enum Kind { Speed, Move, Stop, Control, PresetSave, PresetGo, Scan, Menu, Wait, Address } kind;
    int32_t value = 0;                        // speed, bits, preset, scan, menu flag, milliseconds, address
    std::optional<std::chrono::milliseconds> hold; // "move DIR --for 2s": stop after this long
    std::string text;                         // as typed
};

// Parses one request; nullopt with a one-line reason when it is not one.
std::optional<Request> parse_request(const std::string &line, std::string &error);

// Splits command-line words into requests: an argument with a space is one
// request; otherwise a request verb takes as many words after it as it has
// arguments ("lens stop", "preset go 3", "move left --for 2s"), and the next
// word starts the next request.
std::vector<std::string> group_requests(const std::vector<std::string> &args);

// A script line without its '#' comment; empty when nothing is left.
std::string strip_comment(const std::string &line);

// Parses every line of a script: blank lines and '#' comments are skipped.
// Stops at the first bad line and names it.
std::optional<std::vector<Request>> parse_script(std::istream &in, std::string &error);

// The requests this tool takes and the bits each sends, for --help.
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
    int32_t fd = -1;   // ptz_set_address only: the descriptor bound
};

// What perform() needs beyond the module: the line an "address N" request
// binds, and a hook that sees each call as soon as it returns (before a
// --for hold, say).
struct PerformContext {
    int line_fd = -1;
    std::function<void(const CallRecord &)> on_call;
};

// Makes the request through the module and prints what was called. A wait or
// a --for hold sleeps in between; a stop signal cuts it short, and the stop
// that ends a hold goes out all the same.
std::vector<CallRecord> perform(const ModuleApi &api, const Request &request, std::ostream &out,
                                const PerformContext &context = {});

// How a call is written in the trace: "ptz_set_move(0x0001)".
std::string call_text(const CallRecord &call);

} // namespace tavo
