// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
#include "ptz/input/requests.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <sstream>

#include "ptz/base/process/reporter.h"
#include "ptz/input/numbers.h"
#include "support/host_ranges.h"
#include "support/protocol_table.h"
#include "tavo_cctv.h"

namespace tavo {
namespace {

// Holds the request table and the two ways from it to a Request: text goes through group_requests
// and parse_request, front-end calls go through typed. Either way the Request points at its row in
// the static vector of request_forms, and plan turns it into steps without asking where it came
// from. The front-end makers find their row by index in kForms, which fits the vector too because
// the vector is a copy in the same order. Static asserts stop the build when a row those makers
// need is gone.
constexpr const char *kFor = "--for";

// The makers of the table's rows, one for each kind of form.
constexpr RequestForm row(RequestKind kind, const char *verb, const char *word, Arg arg, int64_t lo, int64_t hi,
                          int32_t value, std::optional<Call> call, const char *note)
{
    // The values follow the order of the fields in RequestForm. Direction and lens are fillers
    // that move_row and lens_row overwrite; in other rows they mean nothing, so a lookup has to
    // test the kind before it looks at them.
    return RequestForm{verb, word, lo, hi, note, kind, arg, value, Direction::Left, LensDrive::ZoomIn, call};
}
constexpr RequestForm speed_row() { return row(RequestKind::Speed, "speed", nullptr, Arg::Number, kSpeedLow, kSpeedHigh, 0, Call::SetSpeed, ""); }
constexpr RequestForm move_row(const char *word, Direction direction, int32_t bits)
{
    RequestForm f = row(RequestKind::Move, "move", word, Arg::None, 0, 0, bits, Call::SetMove, "");
    f.direction = direction;
    return f;
}
constexpr RequestForm full_stop_row(const char *verb, const char *word, Call call, const char *note)
{
    // The value 0 means nothing set, for SetMove and SetControl alike.
    return row(RequestKind::FullStop, verb, word, Arg::None, 0, 0, 0, call, note);
}
constexpr RequestForm lens_row(const char *verb, const char *word, LensDrive drive, int32_t bits)
{
    RequestForm f = row(RequestKind::Lens, verb, word, Arg::None, 0, 0, bits, Call::SetControl, "");
    f.lens = drive;
    return f;
}
constexpr RequestForm preset_row(RequestKind kind, const char *word, Call call)
{
    return row(kind, "preset", word, Arg::Number, kPresetLow, kPresetHigh, 0, call, "");
}
constexpr RequestForm scan_row()
{
    return row(RequestKind::Scan, "scan", nullptr, Arg::Number, protocol::kScanLow, protocol::kScanHigh, 0,
               Call::Autoscan, "");
}
constexpr RequestForm menu_row(const char *word, int32_t open)
{
    return row(RequestKind::Menu, "menu", word, Arg::None, 0, 0, open, Call::Menu, "");
}
// The one row without an entry point; plan and form_does know a wait by that.
constexpr RequestForm wait_row() { return row(RequestKind::Wait, "wait", nullptr, Arg::Duration, 0, 0, 0, std::nullopt, "sleep in the host"); }
constexpr RequestForm address_row()
{
    return row(RequestKind::Address, "address", nullptr, Arg::Address, kAddressLow, kAddressHigh, 0, Call::SetAddress,
               "another camera on the line");
}
constexpr RequestForm bits_row(const char *verb, Call call, const char *note)
{
    // The range spans signed and unsigned 32-bit values, so the same bits can be typed either way:
    // -1 and 0xFFFFFFFF both end up as -1 in read_argument.
    return row(RequestKind::Bits, verb, nullptr, Arg::Bits, INT32_MIN, UINT32_MAX, 0, call, note);
}

// Rows of one verb have to stand together, or request_verbs faults. They also have to agree on
// whether they have a fixed word, on the kind of argument and on may_hold, because usage and
// parse_request let the first row speak for the verb. The order of the rows is the order in the
// help and the manual.
constexpr RequestForm kForms[] = {
    speed_row(),
    move_row("left", Direction::Left, TAVO_PAN_LEFT),
    move_row("right", Direction::Right, TAVO_PAN_RIGHT),
    move_row("up", Direction::Up, TAVO_TILT_UP),
    move_row("down", Direction::Down, TAVO_TILT_DOWN),
    move_row("up-left", Direction::UpLeft, TAVO_TILT_UP | TAVO_PAN_LEFT),
    move_row("up-right", Direction::UpRight, TAVO_TILT_UP | TAVO_PAN_RIGHT),
    move_row("down-left", Direction::DownLeft, TAVO_TILT_DOWN | TAVO_PAN_LEFT),
    move_row("down-right", Direction::DownRight, TAVO_TILT_DOWN | TAVO_PAN_RIGHT),
    full_stop_row("stop", nullptr, Call::SetMove, "the full stop: pan, tilt and lens"),
    lens_row("zoom", "in", LensDrive::ZoomIn, TAVO_ZOOM_IN),
    lens_row("zoom", "out", LensDrive::ZoomOut, TAVO_ZOOM_OUT),
    lens_row("focus", "near", LensDrive::FocusNear, TAVO_FOCUS_NEAR),
    lens_row("focus", "far", LensDrive::FocusFar, TAVO_FOCUS_FAR),
    lens_row("iris", "open", LensDrive::IrisOpen, TAVO_IRIS_OPEN),
    lens_row("iris", "close", LensDrive::IrisClose, TAVO_IRIS_CLOSE),
    full_stop_row("lens", "stop", Call::SetControl, "the full stop: pan and tilt too"),
    preset_row(RequestKind::PresetSave, "save", Call::PresetInput),
    preset_row(RequestKind::PresetGo, "go", Call::PresetMove),
    scan_row(),
    menu_row("open", 1),
    menu_row("close", 0),
    wait_row(),
    address_row(),
    bits_row("move-bits", Call::SetMove, "raw motion bits"),
    bits_row("control-bits", Call::SetControl, "raw control bits"),
};
// One past the last index, so it can't be mistaken for a row.
constexpr size_t kNoRow = std::size(kForms);

// The row a typed request is made from, found when the tool is compiled.
template <typename Match>
constexpr size_t row_where(Match match)
{
    // The first match wins. A kind with several rows, such as Move or Lens, needs a match that
    // narrows it further, as the finders below do.
    for (size_t i = 0; i < std::size(kForms); ++i)
        if (match(kForms[i]))
            return i;
    return kNoRow;
}
constexpr size_t row_of(RequestKind kind)
{
    return row_where([kind](const RequestForm &f) { return f.kind == kind; });
}
constexpr size_t move_row_of(Direction d)
{
    return row_where([d](const RequestForm &f) { return f.kind == RequestKind::Move && f.direction == d; });
}
constexpr size_t lens_row_of(LensDrive d)
{
    return row_where([d](const RequestForm &f) { return f.kind == RequestKind::Lens && f.lens == d; });
}
constexpr size_t full_stop_row_of(Call call)
{
    // The entry point tells the two full stops apart: SetMove finds "stop", SetControl finds "lens
    // stop".
    return row_where([call](const RequestForm &f) { return f.kind == RequestKind::FullStop && f.call == call; });
}
constexpr size_t menu_row_of(bool open)
{
    return row_where([open](const RequestForm &f) { return f.kind == RequestKind::Menu && (f.value != 0) == open; });
}

constexpr Direction kDirections[] = {Direction::Left,    Direction::Right,    Direction::Up,       Direction::Down,
                                     Direction::UpLeft,  Direction::UpRight,  Direction::DownLeft, Direction::DownRight};
constexpr LensDrive kLensDrives[] = {LensDrive::ZoomIn,    LensDrive::ZoomOut,  LensDrive::FocusNear,
                                     LensDrive::FocusFar,  LensDrive::IrisOpen, LensDrive::IrisClose};
constexpr bool every_typed_request_has_its_row()
{
    // typed uses the index it is given without a test, so a missing row would make it read past
    // the end of the table. Kinds with several rows are checked row by row. Bits is left out
    // because no front-end maker builds one.
    for (const Direction d : kDirections)
        if (move_row_of(d) == kNoRow)
            return false;
    for (const LensDrive d : kLensDrives)
        if (lens_row_of(d) == kNoRow)
            return false;
    for (const RequestKind k : {RequestKind::Speed, RequestKind::PresetSave, RequestKind::PresetGo, RequestKind::Scan,
                                RequestKind::Wait, RequestKind::Address})
        if (row_of(k) == kNoRow)
            return false;
    return full_stop_row_of(Call::SetMove) != kNoRow && full_stop_row_of(Call::SetControl) != kNoRow &&
           menu_row_of(true) != kNoRow && menu_row_of(false) != kNoRow;
}
static_assert(every_typed_request_has_its_row(), "a typed request has no row in the request table");
// Enumerators count from 0, so DownRight is 7 and the list must hold 8. This works as long as
// DownRight stays last in the enum, and IrisClose likewise below.
static_assert(std::size(kDirections) == static_cast<size_t>(Direction::DownRight) + 1, "a direction is left out");
static_assert(std::size(kLensDrives) == static_cast<size_t>(LensDrive::IrisClose) + 1, "a lens drive is left out");

std::vector<const RequestForm *> forms_of(const std::string &verb)
{
    // In table order, and empty when the word is no verb, which is how the callers recognise an
    // unknown request.
    std::vector<const RequestForm *> out;
    for (const RequestForm &f : request_forms())
        if (verb == f.verb)
            out.push_back(&f);
    return out;
}

const char *placeholder(Arg arg)
{
    switch (arg) {
    case Arg::Number:
    case Arg::Address: return "N";
    case Arg::Bits: return "V";
    case Arg::Duration: return "DURATION";
    case Arg::None: break;
    }
    return "";
}

// The forms of a verb in one line: "preset save|go N", "move left|right|... [--for DURATION]".
std::string usage(const std::vector<const RequestForm *> &forms)
{
    // The list must not be empty. The three rows of a verb such as "preset" or "lens" would each
    // add a word after a bar, and the argument and the hold are taken from the first row.
    std::string out = forms[0]->verb;
    for (size_t i = 0; i < forms.size() && forms[i]->word != nullptr; ++i)
        out += (i == 0 ? " " : "|") + std::string(forms[i]->word);
    if (forms[0]->arg != Arg::None)
        out += std::string(" ") + placeholder(forms[0]->arg);
    if (forms[0]->may_hold())
        out += std::string(" [") + kFor + " DURATION]";
    return out;
}

// The words a verb's forms take after it, "--for DURATION" left out.
size_t words_after(const std::vector<const RequestForm *> &forms)
{
    // The longest form decides: "preset" gives 2 for its fixed word and number, "scan" gives 1 and
    // "stop" gives 0.
    size_t n = 0;
    for (const RequestForm *f : forms)
        n = std::max(n, static_cast<size_t>((f->word != nullptr ? 1 : 0) + (f->arg != Arg::None ? 1 : 0)));
    return n;
}

// The requests "--for DURATION" may follow, in their usage form.
std::string hold_takers()
{
    std::string takers;
    for (const RequestVerb &v : request_verbs())
        if (v.forms.front()->may_hold())
            takers += (takers.empty() ? "" : "; ") + usage(v.forms);
    return takers;
}

std::string duration_text(std::chrono::milliseconds d) { return std::to_string(d.count()) + "ms"; }

// A request of the row at index, as a person would type it.
Request typed(size_t index, int32_t value = 0)
{
    // The index must be that of a real row. For a form without an argument the row's own value is
    // used and the parameter is ignored; otherwise the caller keeps the value within the form's
    // range, as it is not compared with lo and hi here.
    const RequestForm &f = request_forms()[index];
    Request r{&f, f.arg == Arg::None ? f.value : value, std::nullopt, f.verb};
    if (f.word != nullptr)
        r.text += std::string(" ") + f.word;
    // The unit is written out, so a wait of 1500 reads "wait 1500ms".
    if (f.arg == Arg::Duration)
        r.text += " " + duration_text(std::chrono::milliseconds(value));
    else if (f.arg != Arg::None)
        r.text += " " + std::to_string(value);
    return r;
}

// An argument read by its form's reader; the value, or the refusal.
Expected<int32_t> read_argument(const RequestForm &form, const std::string &a)
{
    switch (form.arg) {
    case Arg::Number:
    case Arg::Bits: {
        const auto v =
            parse_integer(a, form.lo, form.hi, form.arg == Arg::Bits ? Radix::DecimalOrHex : Radix::Decimal);
        if (!v)
            return v.refusal();
        // Going through uint32_t keeps the low 32 bits: 0x80000000 is 2147483648, too large for
        // int32_t, and becomes -2147483648 with the same bits.
        return static_cast<int32_t>(static_cast<uint32_t>(*v));
    }
    // The row's lo and hi are not used for an address here; they serve the help text.
    case Arg::Address: return parse_address(a);
    case Arg::Duration: {
        const auto d = parse_duration(a);
        if (!d)
            return d.refusal_after(std::string(form.verb) + " ");
        // The value is in milliseconds. An hour, the longest the help allows, is 3600000 and fits
        // easily.
        return static_cast<int32_t>(d->count());
    }
    case Arg::None: break;
    }
    return 0;
}

} // namespace

std::vector<std::string> words(const std::string &line)
{
    std::istringstream in(line);
    std::vector<std::string> out;
    // Extraction skips runs of white space, so a blank line gives an empty list and there are no
    // empty words.
    for (std::string w; in >> w;)
        out.push_back(w);
    return out;
}

const std::vector<RequestForm> &request_forms()
{
    // Built on the first call and not changed after. Request::form and RequestVerb::forms point
    // into it, so anything that made it grow or move would leave them dangling.
    static const std::vector<RequestForm> forms(std::begin(kForms), std::end(kForms));
    return forms;
}

namespace requests {
Request speed(int speed) { return typed(row_of(RequestKind::Speed), speed); }
Request move(Direction direction) { return typed(move_row_of(direction)); }
Request move_for(Direction direction, std::chrono::milliseconds hold)
{
    Request r = typed(move_row_of(direction));
    r.hold = hold;
    // Keeps the text in step with the hold: two seconds to the left reads "move left --for
    // 2000ms".
    r.text += std::string(" ") + kFor + " " + duration_text(hold);
    return r;
}
Request stop() { return typed(full_stop_row_of(Call::SetMove)); }
Request lens(LensDrive drive) { return typed(lens_row_of(drive)); }
Request lens_stop() { return typed(full_stop_row_of(Call::SetControl)); }
Request preset_save(int preset) { return typed(row_of(RequestKind::PresetSave), preset); }
Request preset_go(int preset) { return typed(row_of(RequestKind::PresetGo), preset); }
Request scan(int scan) { return typed(row_of(RequestKind::Scan), scan); }
Request menu(bool open) { return typed(menu_row_of(open)); }
Request wait(std::chrono::milliseconds time) { return typed(row_of(RequestKind::Wait), static_cast<int32_t>(time.count())); }
Request address(int address) { return typed(row_of(RequestKind::Address), address); }
} // namespace requests

std::vector<Step> plan(const Request &r)
{
    // The form must be set, which it is not in a default-built Request. "move left --for 2s" gives
    // two steps: a Call of SetMove with the left bits, then a Hold of 2000 ms with SetMove and 0.
    const RequestForm &f = *r.form;
    // Without a call the value is a time in milliseconds, as typed and read_argument store it.
    if (!f.call)
        return {Step{Step::Kind::Wait, std::nullopt, 0, std::chrono::milliseconds(r.value)}};
    std::vector<Step> steps{Step{Step::Kind::Call, f.call, r.value, {}}};
    // A timed move: the drive, then after its time on the wire the same
    // entry point with nothing set, the stop.
    if (r.hold)
        steps.push_back(Step{Step::Kind::Hold, f.call, 0, *r.hold});
    return steps;
}

std::string spelled(const RequestForm &f)
{
    std::string out = f.verb;
    if (f.word != nullptr)
        out += std::string(" ") + f.word;
    if (f.arg != Arg::None)
        out += std::string(" ") + placeholder(f.arg);
    return out;
}

Expected<Request> parse_request(const std::string &line)
{
    const std::vector<std::string> w = words(line);
    // Refusals made here quote the whole line, so that a reader of a script or a long command can
    // tell which request is meant.
    const auto bad = [&](Refused kind, const std::string &why) -> Expected<Request> {
        return Refusal{kind, "bad request \"" + line + "\": " + why};
    };
    if (w.empty())
        return bad(Refused::Malformed, "empty");
    const std::vector<const RequestForm *> forms = forms_of(w[0]);
    // "--for" is no verb and would be refused as unknown below. Testing it first lets the refusal
    // say where it belongs.
    if (w[0] == kFor)
        return bad(Refused::Malformed, std::string(kFor) + " follows the request it times: " + hold_takers());
    if (forms.empty())
        return bad(Refused::Unknown, "unknown request \"" + w[0] + "\"");
    // Stands for the verb until the fixed word, if there is one, picks the real row.
    const RequestForm *form = forms[0];
    // Index of the first word not yet used up. It moves past the fixed word, the argument and the
    // hold, and must meet the end of the line at the last check.
    size_t next = 1;
    if (form->word != nullptr) {
        if (w.size() < 2)
            return bad(Refused::Malformed, "the form is " + usage(forms));
        // Comparing with f->word needs a word in all rows of the verb, which the table has to
        // provide once its first row has one.
        const auto named = std::find_if(forms.begin(), forms.end(), [&](const RequestForm *f) { return w[1] == f->word; });
        if (named == forms.end())
            return bad(Refused::Unknown, "unknown word \"" + w[1] + "\"; the form is " + usage(forms));
        form = *named;
        next = 2;
    }
    // Starts with the row's own value, which an argument replaces below. The text stays as typed.
    Request r{form, form->value, std::nullopt, line};
    if (form->arg != Arg::None) {
        if (w.size() <= next)
            return bad(Refused::Malformed, "the form is " + usage(forms));
        const auto v = read_argument(*form, w[next++]);
        if (!v)
            return bad(v.refusal().kind, v.refusal().text);
        r.value = *v;
    }
    // Gives "stop --for 2s" a reason of its own, with the requests that do take a time, instead of
    // the plain form.
    if (!form->may_hold() && w.size() > next && w[next] == kFor)
        return bad(Refused::Malformed, "\"" + spelled(*form) + "\" takes no " + kFor + "; it follows " + hold_takers());
    // Asks for exactly two words more: in "move left --for 2s" next is 2 and the size is 4. A
    // "--for" without its duration is left over and refused by the last check.
    if (form->may_hold() && w.size() == next + 2 && w[next] == kFor) {
        const auto d = parse_duration(w[next + 1]);
        if (!d)
            return bad(d.refusal().kind, std::string(kFor) + " " + d.refusal().text);
        r.hold = *d;
        next += 2;
    }
    if (w.size() != next)
        return bad(Refused::Malformed, "the form is " + usage(forms));
    return r;
}

std::vector<std::string> group_requests(const std::vector<std::string> &args)
{
    // The words move left --for 2s preset go 3 become "move left --for 2s" and "preset go 3": move
    // asks for 1 word, --for for 1 more, and preset for 2.
    std::vector<std::string> out;
    size_t wanted = 0; // words the open request still takes
    for (const std::string &a : args) {
        // Checked before the count, so a quoted request also ends one that is still short of
        // words; parse_request then refuses the short one.
        if (a.find(' ') != std::string::npos) {
            out.push_back(a); // quoted: a request of its own
            wanted = 0;
            continue;
        }
        // Takes the word whatever it is, even if it is also a verb. That is what keeps "lens stop"
        // together and not a lens request followed by a stop.
        if (wanted > 0) {
            out.back() += " " + a;
            --wanted;
            continue;
        }
        // "--for D" joins the request before it, which says whether it takes one.
        if (a == kFor && !out.empty()) {
            // Also joins a quoted request, so "move left" in quotes may be followed by --for 2s. A
            // --for with nothing before it becomes a request of its own, which parse_request
            // refuses.
            out.back() += " " + a;
            wanted = 1;
            continue;
        }
        // A new request; a word that is no verb stands alone and is refused.
        out.push_back(a);
        const std::vector<const RequestForm *> forms = forms_of(a);
        wanted = forms.empty() ? 0 : words_after(forms);
    }
    return out;
}

std::string strip_comment(const std::string &line)
{
    // Without a '#' find gives npos and substr keeps the whole line. A '#' starts a comment
    // wherever it stands, even inside a word.
    std::string s = line.substr(0, line.find('#'));
    // White space alone counts as nothing left; otherwise the text keeps its spacing.
    return words(s).empty() ? std::string() : s;
}

std::vector<RequestVerb> request_verbs()
{
    std::vector<RequestVerb> verbs;
    for (const RequestForm &f : request_forms()) {
        // Rows are compared with the last verb alone, which is enough while the rows of a verb
        // stand together. The std::string compares the letters, not the pointers.
        if (verbs.empty() || std::string(verbs.back().verb) != f.verb) {
            // A verb that is already listed but is not the last one would be listed twice, so the
            // split table is reported as a fault.
            if (std::any_of(verbs.begin(), verbs.end(), [&](const RequestVerb &v) { return std::string(v.verb) == f.verb; }))
                fault(std::string("the request table splits the forms of \"") + f.verb + "\"");
            verbs.push_back({f.verb, {}});
        }
        verbs.back().forms.push_back(&f);
    }
    return verbs;
}

std::string verb_usage(const RequestVerb &verb) { return usage(verb.forms); }

} // namespace tavo
