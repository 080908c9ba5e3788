// Host requests as a person types them, and making them through the module.
// One table (request_forms) holds every request: the parser, the word
// grouping, the help and the dispatch all read it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <istream>
#include <optional>
#include <string>
#include <vector>

#include "ptz/host/module_calls.h"
#include "ptz/input/numbers.h"
#include "support/entry_points.h"
#include "support/host_ranges.h"
#include "support/refusal.h"

namespace tavo {

// What a request takes after its verb and fixed word.
enum class Arg { None, Number, Bits, Duration, Address };

// One row of the request table.
struct RequestForm {
    const char *verb;
    const char *word;   // the fixed word after the verb ("left", "save"), or nullptr
    Arg arg;
    int64_t lo, hi;     // the range of a number
    int32_t value;      // what a form without an argument passes
    bool calls;         // false: the host waits, nothing is called
    Call call;          // the entry point (see entry_points.h, ModuleApi::one_value)
    bool may_hold;      // "--for DURATION" may follow: the call, then the stop
    const char *note;   // for the help line
};
const std::vector<RequestForm> &request_forms();

struct Request {
    const RequestForm *form = nullptr;
    int32_t value = 0;                             // the form's, or its argument
    std::optional<std::chrono::milliseconds> hold; // "move DIR --for 2s": stop after this long
    std::string text;                              // as typed
};

// The request of a form in the table, by its words ("stop"; "move", "left";
// "address" with the value 3). The form must exist.
Request request_for(const char *verb, const char *word = nullptr, int32_t value = 0);

// A form spelled as a person types it, an argument shown by its placeholder
// ("preset save N").
std::string spelled(const RequestForm &form);

// Parses one request; a refusal with a one-line reason when it is not one.
Expected<Request> parse_request(const std::string &line);

// Splits command-line words into requests: an argument with a space is one
// request; otherwise a request verb takes as many words after it as its
// forms have ("lens stop", "preset go 3", "move left --for 2s"), and the
// next word starts the next request.
std::vector<std::string> group_requests(const std::vector<std::string> &args);

// A script line without its '#' comment; empty when nothing is left.
std::string strip_comment(const std::string &line);

// A whole script is read by read_script (script_lines.h), bounded.

// The verbs of the table in its order, each once, with its forms.
struct RequestVerb {
    const char *verb;
    std::vector<const RequestForm *> forms;
};
std::vector<RequestVerb> request_verbs();
// A verb's forms on one line: "preset save|go N", "move left|...|down-right [--for DURATION]".
std::string verb_usage(const RequestVerb &verb);

// The requests this tool takes and what each calls, for --help.
std::string request_help();
// The bits the raw requests take, from the table's one-bit forms, a line
// for each raw request: "move-bits: left 0x1, right 0x2, ...".
std::string bit_legend();
// The manual's list of requests, in Markdown, and the bit legend.
std::string request_manual();

// What perform() needs beyond the request: the one way calls are made, the
// line an "address N" request binds, why the tool makes it (empty for a
// request as typed), a hook that sees each call as soon as it returns
// (before a --for hold, say) and one that sees a wait begin.
struct PerformContext {
    ModuleCalls *calls = nullptr;
    CallLine line;
    std::string reason;
    std::function<void(const CallRecord &)> on_call;
    std::function<void(std::chrono::milliseconds)> on_wait;
};

// Makes the request through the module, each call's record carrying the
// request and the reason. A wait or a --for hold sleeps in between; a stop
// signal cuts it short, and the stop that ends a hold goes out all the same,
// unless the line was given up on (a call's line_held).
std::vector<CallRecord> perform(const Request &request, const PerformContext &context);

// How a call is written in the trace: "ptz_set_move(0x0001)".
std::string call_text(const CallRecord &call);

} // namespace tavo
