// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
// The requests a person types ("move left --for 2s", "preset go 3") and a
// front end makes, and what each asks of the module. The request table
// holds every form once: the parser, the word grouping, the help, the
// manual, the completion's words and the plan are all read from it.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/entry_points.h"
#include "support/refusal.h"

namespace tavo {

// What a form takes after its verb and fixed word.
enum class Arg { None, Number, Bits, Duration, Address };

// The kind of a form: what it is for, which the front ends and the session
// go by, never its words.
enum class RequestKind {
    Speed,      // speed N
    Move,       // a direction, held with --for or left driving
    FullStop,   // stop, lens stop: the stop sequence, pan, tilt and lens
    Lens,       // a lens function driven
    PresetSave,
    PresetGo,
    Scan,
    Menu,       // the camera's menu opened or closed
    Wait,       // the host sleeps: no call
    Address,    // another camera on the line
    Bits,       // raw bits for an entry point
};

enum class Direction { Left, Right, Up, Down, UpLeft, UpRight, DownLeft, DownRight };
enum class LensDrive { ZoomIn, ZoomOut, FocusNear, FocusFar, IrisOpen, IrisClose };

// One row of the request table, made by the makers in requests.cpp, one for
// each kind.
struct RequestForm {
    const char *verb;
    const char *word;    // the fixed word after the verb ("left", "save"), or nullptr
    int64_t lo, hi;      // the range of a number
    const char *note;    // for the help line
    RequestKind kind;
    Arg arg;
    int32_t value;       // what a form without an argument passes
    Direction direction; // Move rows
    LensDrive lens;      // Lens rows
    std::optional<Call> call; // the entry point; none for a wait
    bool may_hold() const { return kind == RequestKind::Move; }
};
const std::vector<RequestForm> &request_forms();

struct Request {
    const RequestForm *form = nullptr;
    int32_t value = 0;                             // the form's, or its argument
    std::optional<std::chrono::milliseconds> hold; // "move DIR --for 2s": the stop after this long
    std::string text;                              // as typed, or as a person would type it
    RequestKind kind() const { return form->kind; }
};

// The requests a front end makes, each found in the table by its kind.
namespace requests {
Request speed(int speed);
Request move(Direction direction);
Request move_for(Direction direction, std::chrono::milliseconds hold);
Request stop();
Request lens(LensDrive drive);
Request lens_stop();
Request preset_save(int preset);
Request preset_go(int preset);
Request scan(int scan);
Request menu(bool open);
Request wait(std::chrono::milliseconds time);
Request address(int address);
} // namespace requests

// What a request asks of the module, step by step: a call (entry point and
// argument), a wait, or a hold (a wait counted from when the call before it
// is on the wire) followed by its call. Pure: the session runs it.
struct Step {
    enum class Kind { Call, Wait, Hold } kind;
    std::optional<Call> call;          // Call, Hold
    int32_t argument = 0;              // Call, Hold
    std::chrono::milliseconds time{0}; // Wait, Hold
};
std::vector<Step> plan(const Request &request);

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

// The words of a line, split at white space.
std::vector<std::string> words(const std::string &line);

// A script line without its '#' comment; empty when nothing is left.
std::string strip_comment(const std::string &line);

// The verbs of the table in its order, each once, with its forms.
struct RequestVerb {
    const char *verb;
    std::vector<const RequestForm *> forms;
};
std::vector<RequestVerb> request_verbs();
// A verb's forms on one line: "preset save|go N", "move left|...|down-right [--for DURATION]".
std::string verb_usage(const RequestVerb &verb);

} // namespace tavo
